#pragma once

// The registry of open video sources of one consumer (the preview or one export):
// a media id maps to its file, a decoder per lane and its frame index; while a
// proxy stands in for a source, a window says which source times it serves.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/core/value/time.hpp"
#include "quarn/video/frame.hpp"
#include "quarn/video/media_source.hpp"
#include "quarn/video/video_error.hpp"

namespace quarn::video {

// How the transport moves; the decode thread reads it once per round.
enum class TransportHint : std::uint8_t { Still = 0, Forward = 1, ScrubForward = 2, Reverse = 3 };

// Any stored value above 3 reads as Still.
constexpr TransportHint transport_hint_from_byte(std::uint8_t v) noexcept {
  return v <= 3 ? static_cast<TransportHint>(v) : TransportHint::Still;
}

struct FrameRequest {
  std::string source_id;
  std::uint32_t lane = 0;  // video tracks counted from the last one
};

using FrameIndex = std::shared_ptr<const std::vector<std::int64_t>>;

// At most this many decoders per source; higher lanes share the last one.
inline constexpr std::size_t kMaxDecodersPerSource = 8;

struct PoolSource {
  std::string path;
  std::vector<std::optional<MediaDecoder>> decoders;
  FrameIndex frame_index;
};

// Source times start <= t <= end are served by the proxy at t - offset.
struct ProxyWindow {
  core::Time start;
  core::Time end;
  core::Time offset;
};

class SourcePool {
 public:
  explicit SourcePool(core::Time tolerance);

  Threading threading{ThreadingKind::Frame, 0};
  core::Time tolerance;
  std::uint64_t frames_decoded = 0;
  double decode_seconds = 0.0;
  std::uint64_t recent_budget = 100663296;  // 96 MiB
  TransportHint hint = TransportHint::Still;

  // Opens `path` under `key`, replacing whatever the key held (decoders and index
  // included); on error nothing changes.
  [[nodiscard]] std::expected<void, VideoError> open_into(std::string key, const std::string& path);
  std::expected<void, VideoError> open_keyed(std::string_view key, const std::string& path);
  // The same, into the fallbacks (the media file set aside while a proxy serves).
  [[nodiscard]] std::expected<void, VideoError> open_with_key_str(std::string_view key, const std::string& path);

  // The frame times of a registered source, in any order; kept sorted and free of
  // duplicates. False (and nothing kept) when the key is not in `sources`.
  bool set_frame_index(std::string_view key, std::vector<std::int64_t> pts);
  void set_proxy_window(std::string_view key, std::optional<ProxyWindow> window);
  void remove_fallback(std::string_view key);
  // Closes the decoders of lanes at or above `lanes` (decoder 0 stays: it serves
  // every lane whose own decoder is missing); they reopen on demand.
  void drop_decoders_beyond(std::uint32_t lanes);
  bool has_fallback(std::string_view key) const;

  // One frame of the source in `sources`, reduced; none when unknown.
  std::optional<core::Time> frame_duration_of(std::string_view key) const;

  SharedFrame decode_frame_at(const FrameRequest& request, core::Time t, const AbortCheck& should_abort);
  SharedFrame decode_frame_exact(const FrameRequest& request, core::Time t);

  const PoolSource* source(std::string_view key) const;
  const PoolSource* fallback(std::string_view key) const;

 private:
  [[nodiscard]] std::expected<PoolSource, VideoError> open_media_source(const std::string& path) const;

  std::unordered_map<std::string, PoolSource> sources_;
  std::unordered_map<std::string, PoolSource> fallbacks_;
  std::unordered_map<std::string, ProxyWindow> proxy_windows_;
};

}  // namespace quarn::video
