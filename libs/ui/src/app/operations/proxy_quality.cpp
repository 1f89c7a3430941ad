// A new proxy quality: what was planned or found for the old one is dropped, every
// proxied source is read from its original file again and, with proxies on, looks
// for the files of the new quality.
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

void on_proxy_quality_changed(Editor& app) {
  // The jobs end on their own once cancelled; their results are never collected.
  for (auto& [id, job] : app.jobs.proxies) {
    job.cancel.cancel();
    app.jobs.cancelled_proxies.push_back(std::move(job));
  }
  app.jobs.proxies.clear();
  app.media.active_proxies.clear();
  app.media.ready_proxies.clear();
  app.media.failed_proxies.clear();
  const bool on = app.media.proxy.quality != core::settings::ProxyQuality::Off;
  const auto sources = app.media.proxy_sources;
  for (const auto& [id, file] : sources) {
    (void)reopen_original_source(app.decoding, app.media, id, file);
    const core::MediaItem* item = app.project().media_bin.get(id);
    if (on && item != nullptr && item->has_video) {
      register_proxy_source(app, file, id);
    } else if (app.decoding.decoder) {
      app.decoding.decoder->remove_fallback(id);
    }
  }
}

}  // namespace quarn::ui
