// Composing the preview frame: until the compositor of sequences is built, the
// target is cleared to black and counts as complete.
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

bool compose_preview_frame(App& app) {
  if (app.rendering.preview) app.rendering.preview->clear(render::GpuContext{app.gpu().device, app.gpu().queue});
  return false;
}

}  // namespace quarn::ui
