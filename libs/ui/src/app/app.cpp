// Construction of the application object: the GPU pipelines, then the editor model.
#include "quarn/ui/app/app.hpp"

#include <utility>

namespace quarn::ui {

App::App(GpuContext gpu, RenderState render) : gpu_(std::move(gpu)), render_(std::move(render)) {}

App::~App() = default;

std::expected<std::unique_ptr<App>, AppError> App::create(std::optional<std::string> media_path, GpuContext gpu,
                                                          RenderState render) {
  const render::GpuContext render_gpu{gpu.device, gpu.queue};
  // 1, 2: nothing else starts when a pipeline cannot be built.
  auto preview = render::FrameRenderer::create(render_gpu, 1920, 1080);
  if (!preview) return std::unexpected(AppError(preview.error().text()));
  auto overlays = render::OverlayPipeline::create(render_gpu);
  if (!overlays) return std::unexpected(AppError(overlays.error().text()));

  std::unique_ptr<App> app(new App(std::move(gpu), std::move(render)));
  app->rendering.preview = std::move(*preview);
  app->rendering.overlays = std::move(*overlays);
  // 9: before the model's steps, which none of them reads.
  app->rendering.text = render::TextRenderer::create();
  // 3 to 21
  app->start(std::move(media_path));
  return app;
}

}  // namespace quarn::ui
