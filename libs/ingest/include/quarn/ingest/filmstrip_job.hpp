#pragma once
// Building a source's thumbnail strip: key frames of a video through the `ffmpeg`
// program as an MJPEG stream split into pictures, or a still image scaled to the
// strip's height and stored as one PNG picture. One build per cache key at a time in
// this process: the part files carry only the process id.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/ingest/filmstrip_hold.hpp"
#include "quarn/ingest/thumb_strip.hpp"

namespace quarn::ingest {

enum class FilmstripSource { Video, Still };

// Where a test can hold a build: `waiting` runs when the key's lock is found taken,
// before the build waits for it; `inside` once the build holds it. `hold`, the UI's,
// stops a video build's `ffmpeg` while it is set.
struct FilmstripBuildHooks {
  std::function<void()> waiting;
  std::function<void()> inside;
  std::shared_ptr<FilmstripHold> hold;
};

// Why a filmstrip thread gave no strip: "no cache directory for the filmstrip", the
// still's or the strip writer's text, or for a video the line already logged.
struct FilmstripJobError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// The body of one filmstrip thread: builds "{key}.thumbs" in the cache root (or the
// root given) unless a valid one is there, and gives its path. Video failures are
// logged under "Filmstrip extraction failed" and come back as the logged line; still
// failures and a missing cache folder are not logged.
[[nodiscard]] std::expected<std::filesystem::path, FilmstripJobError> extract_filmstrip_job(
    const std::filesystem::path& source, FilmstripSource kind, const FilmstripBuildHooks& hooks = {});
[[nodiscard]] std::expected<std::filesystem::path, FilmstripJobError> extract_filmstrip_job(
    const std::filesystem::path& source, FilmstripSource kind, const std::filesystem::path& cache_root,
    const FilmstripBuildHooks& hooks = {});

// The video path: `ffmpeg` into "{key}.part-{pid}.mjpeg", split, written to
// "{key}.part-{pid}.thumbs" and renamed onto `final_path`. No part file outlives it.
[[nodiscard]] std::expected<std::filesystem::path, ThumbStripError> extract_thumb_strip(
    const std::filesystem::path& source, const std::filesystem::path& final_path, const ThumbStripParams& params,
    FilmstripHold* hold = nullptr);

// The arguments after the base command: the source reaches `ffmpeg` as its canonical
// absolute path, readable through the file protocol only.
[[nodiscard]] std::vector<std::string> thumbnail_ffmpeg_args(const std::filesystem::path& canonical_source,
                                                             const std::filesystem::path& mjpeg_part,
                                                             const ThumbStripParams& params);

// A still's RGBA pixels scaled to the strip's height and stored as a one-frame strip.
[[nodiscard]] std::expected<std::filesystem::path, ThumbStripError> write_still_thumb_strip(
    const std::filesystem::path& final_path, std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, const ThumbStripParams& params);

// Straight RGBA resized with a triangle filter, vertical pass then horizontal, each
// channel rounded half away from zero and clamped to 0–255.
[[nodiscard]] std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t out_width,
                                                        std::uint32_t out_height);

}  // namespace quarn::ingest
