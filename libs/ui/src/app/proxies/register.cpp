// Sources taking part in proxying: the original kept open beside the proxies, the
// proxies of earlier runs found again, and the way back to the original file.
#include <fmt/core.h>

#include "quarn/ingest/proxy_names.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

namespace {

constexpr std::uint32_t kLargestFoundDecimation = 256;

}  // namespace

// Can be called again for the same source: the map entries are replaced, and an existing fallback
// is kept. The queue is planned last, so that it sees the chunks found on disk and does not make
// them a second time.
void register_proxy_source(Editor& app, const std::string& file, const std::string& media_id) {
  const core::settings::ProxySettings& settings = app.media.proxy;
  if (settings.quality == core::settings::ProxyQuality::Off) return;
  // A source imported again gets another try at the chunks that failed.
  std::erase_if(app.media.failed_proxies, [&](const ProxyFailure& f) { return f.media_id == media_id; });

  if (app.decoding.decoder) {
    std::optional<video::VideoError> failed;
    {
      // The lock covers the pool work alone and is released before the failure is logged. The
      // index is saved only while the pool still has the original file under this id, since a
      // proxy may later be opened under the same id.
      const video::PoolLock pool = app.decoding.decoder->lock_pool();
      if (const video::PoolSource* source = pool->source(media_id);
          source != nullptr && source->path == file && source->frame_index)
        app.media.original_frame_indexes.insert_or_assign(media_id, source->frame_index);
      // The original serves the source times outside a proxy's window.
      if (!pool->has_fallback(media_id)) {
        if (auto opened = pool->open_with_key_str(media_id, file); !opened) failed = opened.error();
      }
    }
    if (failed)
      app.edit.status_line =
          log::log_failure(fmt::format("Could not keep {} readable while proxying", media_id), *failed);
  }
  // Done even when the original could not be opened above, and before the queue is planned,
  // because the queue takes its sources from this map.
  app.media.proxy_sources.insert_or_assign(media_id, file);

  const core::MediaItem* item = app.project().media_bin.get(media_id);
  if (item == nullptr) {
    update_proxy_queue(app.edit, app.media, app.jobs);
    return;
  }
  const std::int64_t len = ingest::proxy_chunk_secs(settings.chunk_secs);
  const std::int64_t last = std::min(whole_seconds(item->duration) / len, kMaxProxyChunksPerSource - 1);
  auto base = ingest::cache_entry_base(file);
  if (base) {
    const std::string tag = ingest::proxy_quality_tag(settings);
    std::map<ProxyChunkKey, ReadyProxyChunk> found;
    // Files are looked up by the name a job would have published them under. Nine decimations are
    // tried per chunk, the powers of two from 1 to 256.
    for (std::int64_t c = 0; c <= last; ++c) {
      for (std::uint32_t d = 1; d <= kLargestFoundDecimation; d *= 2) {
        std::filesystem::path path = base->root / ingest::proxy_file_name(base->key, tag, c, d);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        found.insert_or_assign(ProxyChunkKey{c, d},
                               ReadyProxyChunk{std::move(path), core::Time{c * len, 1}, core::Time{len, 1}});
      }
    }
    // Indexing the map would create an entry, so a source with nothing found is left without one.
    if (!found.empty()) {
      auto& ready = app.media.ready_proxies[media_id];
      for (auto& [key, chunk] : found) ready.insert_or_assign(key, std::move(chunk));
    }
  }
  update_proxy_queue(app.edit, app.media, app.jobs);
}

// Opening without a window makes the whole original serve the id again. The frame index saved at
// registration is handed back after a successful open. False means there was no decoder or the
// open failed.
bool reopen_original_source(DecodingState& decoding, MediaState& media, const std::string& media_id,
                            const std::string& file) {
  if (!decoding.decoder) return false;
  video::AsyncFrameSource& decoder = *decoding.decoder;
  if (!decoder.open_source(media_id, file, std::nullopt)) return false;
  if (auto index = media.original_frame_indexes.find(media_id);
      index != media.original_frame_indexes.end() && index->second)
    decoder.set_frame_index(media_id, *index->second);
  return true;
}

// Erasing the active entry lets the switching steps choose a proxy for this source again. The
// source stays registered and its finished chunks stay listed.
void forget_proxy_state(DecodingState& decoding, MediaState& media, const std::string& media_id) {
  media.active_proxies.erase(media_id);
  if (auto it = media.proxy_sources.find(media_id); it != media.proxy_sources.end())
    (void)reopen_original_source(decoding, media, media_id, it->second);
}

}  // namespace quarn::ui
