// Composing the preview frame of the active sequence at the playhead.
#include "quarn/render/captions/caption_layer.hpp"
#include "quarn/render/compose/compose.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/paint/texture_upload.hpp"

namespace quarn::ui {
namespace {

// Layers at the playhead whose picture will never come: a medium or a still whose
// file is missing. Waiting for them would compose the preview again in every frame
// for as long as they are in view.
std::uint64_t layers_never_drawn(const core::EditorState& edit, const MediaState& media_state,
                                 const core::Sequence& sequence) {
  std::uint64_t n = 0;
  for (const render::VisibleLayer& layer : render::visible_layers_at(sequence, edit.playhead)) {
    if (const core::MediaContent* media = layer.clip->media())
      n += media_state.missing_media.contains(media->source_id) ? 1 : 0;
    else if (const auto* still = std::get_if<core::StillContent>(&layer.clip->content))
      n += media_state.missing_media.contains(still->still.source_id) ? 1 : 0;
  }
  return n;
}

}  // namespace

bool compose_preview_frame(App& app) {
  RenderingState& r = app.rendering;
  if (!r.preview) return false;
  // The target's pixels change under its id: what the window drew from it is stale.
  if (r.preview_texture != nullptr) note_texture_upload(static_cast<ImTextureID>(r.preview_texture));
  const render::GpuContext gpu{app.gpu().device, app.gpu().queue};
  const core::Sequence* sequence = app.active_sequence();
  if (sequence == nullptr || !r.overlays || !r.text || !app.decoding.decoder) {
    r.preview->clear(gpu);
    r.pictures_pending = false;
    return false;
  }
  const render::CaptionLayer captions(app.captions.pages);
  // Only this thread looks pictures up, so the lookups in between are the composition's.
  const video::FrameSourceStats before = app.decoding.decoder->stats();
  const render::FrameStats stats =
      render::compose_sequence_frame(*r.preview, *r.overlays, *r.text, gpu, *sequence, app.project().media_bin,
                                     app.edit.playhead, *app.decoding.decoder, captions, true);
  const video::FrameSourceStats after = app.decoding.decoder->stats();
  // A lookup that neither missed nor hit was given the last picture of another time.
  const std::uint64_t stand_ins =
      (after.lookups - before.lookups) - (after.misses - before.misses) - (after.hits - before.hits);
  r.pictures_pending = stats.stills_pending != 0 || stand_ins != 0;
  // A picture still being decoded: the frame is composed again once it arrives. A
  // still's arrival changes the frame's key instead, so it is not composed meanwhile.
  return stats.frames_missing > layers_never_drawn(app.edit, app.media, *sequence) + stats.stills_pending;
}

}  // namespace quarn::ui
