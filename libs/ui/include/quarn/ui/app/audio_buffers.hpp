#pragma once
// The decoded and stretched sound the mix reads, the stretches the sequence wants
// and where their renders are cached.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "quarn/audio/buffer.hpp"
#include "quarn/ingest/cache_key.hpp"

namespace quarn::core {
struct Project;
struct Sequence;
}  // namespace quarn::core

namespace quarn::ui {

struct MediaState;

// One clip that needs its sound stretched with the pitch kept.
struct StretchRequest {
  audio::SharedAudioBuffer pcm;
  std::filesystem::path pcm_path;
  std::filesystem::path json_path;
  std::uint64_t src_in_sample = 0;  // 48,000 Hz
  std::uint64_t src_out_sample = 0;
  std::uint64_t length_samples = 0;
  std::string source_path;
};

struct StretchPaths {
  std::filesystem::path pcm;
  std::filesystem::path json;
};

// The PCM buffers with every stretched buffer under its stretch key; shared, not copied.
[[nodiscard]] audio::AudioBufferMap sequence_cache_snapshot(const MediaState& media);
[[nodiscard]] std::map<std::string, StretchRequest> wanted_stretches(const core::Project& project,
                                                                     const core::Sequence* seq,
                                                                     const MediaState& media);
// "{media key}-stretch-{hash}.pcm" and ".pcm.json" in the source's cache folder.
[[nodiscard]] std::expected<StretchPaths, ingest::CacheKeyError> export_cache_paths(const std::filesystem::path& source,
                                                                                    std::string_view stretch_key);
// The same in a known folder with a known media key.
[[nodiscard]] StretchPaths stretch_cache_paths(const std::filesystem::path& folder, std::string_view media_key,
                                               std::string_view stretch_key);
// Six lower-case hex digits: the low 24 bits of the key's FNV-1a 64.
[[nodiscard]] std::string stretch_key_hash(std::string_view stretch_key);
// Keeps in `keys` only what `wanted` holds.
void retain_wanted(std::set<std::string>& keys, const std::set<std::string>& wanted);
// 10^(dB / 20) per clip id; a later pair for an id wins.
[[nodiscard]] std::unordered_map<std::string, float> gain_map_from_db(
    std::span<const std::pair<std::string, float>> gains);

}  // namespace quarn::ui
