/*
 * Builds the names and paths of proxy files from a source's cache key, the quality settings, the
 * chunk number and the decimation. The settings are folded into a tag inside the name, so proxies
 * made with different settings sit side by side in the cache folder. A file under construction
 * gets a sibling name carrying the writer's pid.
 */
#include "quarn/ingest/proxy_names.hpp"

#include <algorithm>

#include <unistd.h>

#include <fmt/format.h>

namespace quarn::ingest {

using core::settings::ProxyQuality;
using core::settings::ProxySettings;

// Limits the chunk length to 15 to 600 seconds. The tag goes through this too, so 5 and 15 share
// the same c15.
std::int64_t proxy_chunk_secs(std::int64_t chunk_secs) noexcept {
  return std::clamp<std::int64_t>(chunk_secs, 15, 600);
}

std::uint32_t proxy_target_height(ProxyQuality quality) noexcept {
  switch (quality) {
    case ProxyQuality::Off: return 0;
    case ProxyQuality::Low: return 360;
    case ProxyQuality::Medium: return 540;
    case ProxyQuality::High: return 720;
    case ProxyQuality::Full: return 1080;
  }
  return 0;
}

// Zero becomes 1 and large values stop at 120.
std::uint32_t proxy_encoder_gop(std::uint32_t gop) noexcept { return gop == 0 ? 1 : std::min<std::uint32_t>(gop, 120); }

// Medium quality with gop 30 and 60-second chunks gives "p540g30c60". Off ignores the other
// settings.
std::string proxy_quality_tag(const ProxySettings& settings) {
  if (settings.quality == ProxyQuality::Off) return "off";
  return fmt::format("p{}g{}c{}", proxy_target_height(settings.quality), settings.gop,
                     proxy_chunk_secs(settings.chunk_secs));
}

std::string proxy_file_name(std::string_view cache_key, std::string_view quality_tag, std::int64_t chunk,
                            std::uint32_t decimation) {
  // Decimation 0 and 1 mean the same, so both are named d1 and share one file.
  return fmt::format("{}-{}-c{}d{}.mov", cache_key, quality_tag, chunk, decimation == 0 ? 1 : decimation);
}

std::expected<std::filesystem::path, CacheKeyError> proxy_file_path(const std::filesystem::path& source,
                                                                    const ProxySettings& settings, std::int64_t chunk,
                                                                    std::uint32_t decimation) {
  auto base = cache_entry_base(source);
  if (!base) return std::unexpected(base.error());
  return base->root / proxy_file_name(base->key, proxy_quality_tag(settings), chunk, decimation);
}

std::filesystem::path proxy_part_path(const std::filesystem::path& proxy, std::uint32_t pid) {
  std::filesystem::path part = proxy;
  // Swaps ".mov" for ".part-812.mov" when the pid is 812. The real extension stays last, and
  // part_file_pid can read the pid back from the name.
  part.replace_extension(fmt::format("part-{}.mov", pid));
  return part;
}

std::filesystem::path proxy_part_path(const std::filesystem::path& proxy) {
  return proxy_part_path(proxy, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace quarn::ingest
