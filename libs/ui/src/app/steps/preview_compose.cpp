// Composing the preview frame of the active sequence at the playhead.
#include "quarn/render/caption_layer.hpp"
#include "quarn/render/compose/compose.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

bool compose_preview_frame(App& app) {
  RenderingState& r = app.rendering;
  if (!r.preview) return false;
  const render::GpuContext gpu{app.gpu().device, app.gpu().queue};
  const core::Sequence* sequence = app.active_sequence();
  if (sequence == nullptr || !r.overlays || !r.text || !app.decoding.decoder) {
    r.preview->clear(gpu);
    return false;
  }
  render::CaptionLayer captions;
  const render::FrameStats stats =
      render::compose_sequence_frame(*r.preview, *r.overlays, *r.text, gpu, *sequence, app.project().media_bin,
                                     app.transport.playhead, *app.decoding.decoder, captions, true);
  // A picture still being decoded: the frame is composed again once it arrives.
  return stats.frames_missing > 0;
}

}  // namespace quarn::ui
