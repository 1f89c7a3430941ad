// The preview's cache key: the picture is composed again only when one of its
// inputs changed.
#include "quarn/render/compose/compose.hpp"
#include "quarn/render/compose/still_loader.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/preview_surface.hpp"

namespace quarn::ui {

PreviewFrameKey preview_frame_key(const App& app) {
  PreviewFrameKey key;
  if (const core::Sequence* active = app.active_sequence()) {
    const core::Sequence& seq = *active;
    key.target_width = seq.target.resolution.width;
    key.target_height = seq.target.resolution.height;
    // The same walk as the composition's own, so that the two never disagree on
    // which clips are seen.
    for (const render::VisibleLayer& layer : render::visible_layers_at(seq, app.edit.playhead)) {
      key.layers.push_back(PreviewLayerKey{*layer.clip, layer.track_index, layer.lane});
      if (const auto* still = std::get_if<core::StillContent>(&layer.clip->content))
        if (const core::MediaItem* item = app.project().media_bin.get(still->still.source_id))
          key.stills.push_back(*item);
    }
  }
  key.frame_store = app.decoding.decoder ? static_cast<const void*>(app.decoding.decoder.get()) : nullptr;
  key.frames_inserted = app.decoding.decoder ? app.decoding.decoder->frames_inserted() : 0;
  if (app.rendering.text && app.rendering.text->still_loader())
    key.stills_arrived = app.rendering.text->still_loader()->arrivals();
  key.sequence = app.edit.active_sequence;
  key.playhead = app.edit.playhead;
  key.width = app.view.preview_width;
  key.height = app.view.preview_height;
  // Captions switched on or restyled change the picture though no clip does; a page
  // rebuilt with the same content (every edit rebuilds them) does not.
  if (app.captions.pages.enabled) {
    if (const core::CaptionPage* page = core::caption_page_at(app.captions.pages, app.edit.playhead))
      key.caption_page = *page;
    key.caption_style = app.captions.pages.style;
  }
  return key;
}

}  // namespace quarn::ui
