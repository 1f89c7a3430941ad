// A new proxy quality: what was planned or found for the old one is dropped and every
// proxied source is read from its original file again.
#include <optional>
#include <vector>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/operations.hpp"

namespace quarn::ui {

void on_proxy_quality_changed(Editor& app) {
  // The jobs end on their own once cancelled; their results are never collected.
  for (auto& [key, job] : app.jobs.proxies) job.cancel.cancel();
  app.jobs.proxies.clear();
  app.media.active_proxies.clear();
  app.media.ready_proxies.clear();
  if (!app.decoding.decoder) return;
  video::AsyncFrameSource& decoder = *app.decoding.decoder;
  for (const auto& [id, file] : app.media.proxy_sources) {
    // Reopening replaces the source's frame index too; it describes the same file.
    std::optional<std::vector<std::int64_t>> index;
    {
      const video::PoolLock pool = decoder.lock_pool();
      if (const video::PoolSource* source = pool->source(id); source != nullptr && source->frame_index)
        index = *source->frame_index;
    }
    if (!decoder.open_source(id, file)) continue;
    if (index) decoder.set_frame_index(id, std::move(*index));
    decoder.set_proxy_window(id, std::nullopt);
    decoder.remove_fallback(id);
  }
}

}  // namespace quarn::ui
