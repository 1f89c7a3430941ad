// Which chunks of a source the project plays, and how coarse each may be.
#include <cmath>
#include <limits>

#include "quarn/ingest/proxy_names.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

// A time of zero or below, or NaN, gives 0, and one too large for the integer gives its maximum,
// where a plain cast would be undefined. Fractions are dropped, so 7.9 seconds gives 7.
std::int64_t whole_seconds(core::Time t) noexcept {
  const double s = t.as_secs_f64();
  if (!(s > 0.0)) return 0;
  if (s >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(s);
}

std::int64_t proxy_chunk_at(core::Time t, std::int64_t chunk_secs) noexcept {
  return whole_seconds(t) / ingest::proxy_chunk_secs(chunk_secs);
}

// The result is the largest power of two not above the speed, at most 64, and 1 while the speed is
// below the threshold. Speed 5 with threshold 2 gives 4. A speed that is not finite or not
// positive counts as 1.
std::uint32_t proxy_decimation_for_speed(float speed, float threshold) noexcept {
  const double t = std::fmax(static_cast<double>(threshold), 1.0);
  double s = static_cast<double>(speed);
  s = std::isfinite(s) && s > 0.0 ? std::clamp(s, 0.01, 100.0) : 1.0;
  if (t > s) return 1;
  std::uint32_t d = 1;
  while (d * 2.0 <= s && d < 64) d *= 2;
  return d;
}

ProxyNeeds collect_proxy_needs(const core::Project& project, const core::settings::ProxySettings& settings,
                               std::string_view media_id) {
  ProxyNeeds needs;
  const core::MediaItem* item = project.media_bin.get(std::string(media_id));
  if (item == nullptr) return needs;
  const std::int64_t len = ingest::proxy_chunk_secs(settings.chunk_secs);
  const std::int64_t last = std::min(whole_seconds(item->duration) / len, kMaxProxyChunksPerSource - 1);
  for (const core::Sequence& seq : project.sequences) {
    for (const core::Track& track : seq.tracks) {
      for (const core::Clip& clip : track.clips) {
        const core::MediaContent* m = clip.media();
        if (m == nullptr || m->source_id != media_id) continue;
        const std::uint32_t d = proxy_decimation_for_speed(m->speed, settings.decimation_threshold);
        // A chunk counts when it starts before the clip's out point: with 10-second chunks, a clip
        // from 12 to 30 needs chunks 1 and 2, not 3.
        for (std::int64_t c = whole_seconds(m->src_in) / len; c <= last && core::Time{c * len, 1} < m->src_out; ++c) {
          auto [it, added] = needs.try_emplace(c, d);
          // Clips sharing a chunk keep the smallest decimation, since the slowest of them needs
          // the most frames.
          if (!added) it->second = std::min(it->second, d);
        }
      }
    }
  }
  return needs;
}

ProxyNeeds collect_proxy_needs(const core::EditorState& edit, const MediaState& media, std::string_view media_id) {
  return collect_proxy_needs(edit.project(), media.proxy, media_id);
}

}  // namespace quarn::ui
