// From the shell's creation context to the application object.
#include <utility>

#include "quarn/ui/app/app.hpp"

namespace quarn::ui {

// Fails before any GPU work when the shell supplied no render state; otherwise App::create does
// the rest.
std::expected<std::unique_ptr<App>, AppError> App::from_creation_context(std::optional<std::string> media_path,
                                                                         std::optional<RenderState> render_state) {
  if (!render_state) {
    return std::unexpected(
        AppError("the windowing shell provided no GPU render state, so the preview has nowhere to draw"));
  }
  // The device and queue are copied out here, before render_state is moved into create, which
  // takes the same handles in both arguments.
  GpuContext gpu{
      .adapter_name = render_state->device.adapter_name(),
      .backend = "Gl",
      .device = render_state->device,
      .queue = render_state->queue,
  };
  return App::create(std::move(media_path), std::move(gpu), std::move(*render_state));
}

}  // namespace quarn::ui
