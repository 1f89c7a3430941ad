#pragma once
// A pitch-preserving render of one clip, kept in the cache as a PCM pair beside the
// sources' own: "{media key}-stretch-{hash}.pcm" and its ".pcm.json" header, which
// also holds the full stretch key (the file name carries only 24 bits of its hash).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "quarn/audio/buffer.hpp"
#include "quarn/ingest/cache_key.hpp"

namespace quarn::ingest {

struct StretchJob {
  std::string key;
  std::filesystem::path pcm_path;
  std::filesystem::path header_path;
  std::uint64_t src_in_frame = 0;
  std::uint64_t src_out_frame = 0;
  std::uint64_t out_frames = 0;
  audio::SharedAudioBuffer source;
};

struct StretchJobError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

struct StretchPaths {
  std::filesystem::path pcm;
  std::filesystem::path header;
};

// The two cache paths of a stretched render of a source in the cache root.
[[nodiscard]] std::expected<StretchPaths, CacheKeyError> export_cache_paths(const std::filesystem::path& source,
                                                                            std::string_view stretch_key);
[[nodiscard]] std::expected<StretchPaths, CacheKeyError> export_cache_paths(const std::filesystem::path& source,
                                                                            std::string_view stretch_key,
                                                                            const std::filesystem::path& cache_root);

// Maps an existing render of the same key, else stretches, writes and maps one.
// Builders of one key in one process take turns.
[[nodiscard]] std::expected<audio::AudioBuffer, StretchJobError> run_stretch_job(const audio::AudioBuffer& source,
                                                                                 const StretchJob& job);

}  // namespace quarn::ingest
