#pragma once
// The application object: owned by the windowing shell, updated once per frame on
// the UI thread.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "quarn/gpu/gpu.hpp"
#include "quarn/ui/app/app_error.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/shell/render_state.hpp"
#include "quarn/ui/shell/repaint.hpp"

namespace quarn::ui {

// The GPU the shell chose, as the application sees it.
struct GpuContext {
  std::string adapter_name;  // GL_RENDERER
  std::string backend;       // "Gl" on this build
  gpu::Device device;
  gpu::Queue queue;
};

// What the shell offers the application factory once its window exists.
struct CreationContext {
  // None when the shell has no GPU device (no OpenGL context on the window).
  std::optional<RenderState> render_state;
};

class App {
 public:
  // Builds the application on the UI thread, once per process.
  [[nodiscard]] static std::expected<std::unique_ptr<App>, AppError> create(std::optional<std::string> media_path,
                                                                            GpuContext gpu, RenderState render);
  // Refuses to start without a render state, else builds the GpuContext and calls `create`.
  [[nodiscard]] static std::expected<std::unique_ptr<App>, AppError> from_creation_context(
      std::optional<std::string> media_path, std::optional<RenderState> render_state);

  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // One frame, inside the toolkit's frame; says when the next one is wanted.
  Repaint update(const FrameInput& input);

  [[nodiscard]] const GpuContext& gpu() const noexcept { return gpu_; }

 private:
  App(GpuContext gpu, RenderState render);

  GpuContext gpu_;
  RenderState render_;
};

// The factory the shell calls once its window and GPU device exist. A failure is
// written to standard error as "quarn: startup failed: {}" and returned.
[[nodiscard]] std::expected<std::unique_ptr<App>, AppError> create_app(CreationContext& context,
                                                                       std::optional<std::string> media_path);

}  // namespace quarn::ui
