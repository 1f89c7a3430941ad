#pragma once
// Proxy files in the cache folder, beside the other files of their source:
// "{cache key}-{quality tag}-c{chunk}d{decimation}.mov", the tag "p{height}g{gop}c{chunk
// length}" saying what settings made it, so that files of other settings are never
// taken for current ones. A proxy is written as "...-c{chunk}d{decimation}.part-{pid}.mov"
// and renamed when whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "quarn/core/settings/settings.hpp"
#include "quarn/ingest/cache_key.hpp"

namespace quarn::ingest {

// The chunk length in seconds: `chunk_secs` clamped to 15..600.
std::int64_t proxy_chunk_secs(std::int64_t chunk_secs) noexcept;
// 360, 540, 720 or 1080 by quality; 0 for Off.
std::uint32_t proxy_target_height(core::settings::ProxyQuality quality) noexcept;
// What the encoder gets after "-g": 1 for 0, else at most 120.
std::uint32_t proxy_encoder_gop(std::uint32_t gop) noexcept;

// "p{height}g{gop as stored}c{chunk length}", or "off".
std::string proxy_quality_tag(const core::settings::ProxySettings& settings);

// The file name for a cache key; a decimation of 0 is written as 1.
std::string proxy_file_name(std::string_view cache_key, std::string_view quality_tag, std::int64_t chunk,
                            std::uint32_t decimation);

// The proxy path of a chunk of `source` in its cache folder, or the cache key's error.
[[nodiscard]] std::expected<std::filesystem::path, CacheKeyError> proxy_file_path(
    const std::filesystem::path& source, const core::settings::ProxySettings& settings, std::int64_t chunk,
    std::uint32_t decimation);

// The part file beside the proxy: its extension replaced by "part-{pid}.mov".
std::filesystem::path proxy_part_path(const std::filesystem::path& proxy, std::uint32_t pid);
// The same for this process.
std::filesystem::path proxy_part_path(const std::filesystem::path& proxy);

}  // namespace quarn::ingest
