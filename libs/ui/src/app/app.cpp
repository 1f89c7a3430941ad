// Construction of the application object: the GPU pipelines, then the editor model.
#include "quarn/ui/app/app.hpp"

#include <utility>

#include "quarn/render/compose/still_loader.hpp"
#include "quarn/ui/shell/shell.hpp"

namespace quarn::ui {

App::App(GpuContext gpu, RenderState render) : gpu_(std::move(gpu)), render_(std::move(render)) {
  const TextureUpload upload = upload_on(gpu_.device);
  rendering.logos = LogoTextures(upload);
  rendering.art_tiles = ArtTileTextures(upload);
  rendering.filmstrips = FilmstripTextures(upload, media.filmstrip_cache);
}

App::~App() = default;

std::expected<std::unique_ptr<App>, AppError> App::create(std::optional<std::string> media_path, GpuContext gpu,
                                                          RenderState render) {
  const render::GpuContext render_gpu{gpu.device, gpu.queue};
  // The preview and overlay pipelines first: nothing else starts when one cannot be
  // built.
  // The preview's target starts at one pixel: the first frame sizes it to the pane,
  // and a full-size target made here would only be cleared and dropped. The shaders
  // of both are compiled once the first frame is up, which draws no picture.
  auto preview =
      render::FrameRenderer::create(render_gpu, 1, 1, gpu::TextureFormat::Rgba8Unorm, render::PipelineBuild::deferred);
  if (!preview) return std::unexpected(AppError(preview.error().message()));
  auto overlays = render::OverlayPipeline::create(render_gpu, render::PipelineBuild::deferred);
  if (!overlays) return std::unexpected(AppError(overlays.error().message()));

  std::unique_ptr<App> app(new App(std::move(gpu), std::move(render)));
  app->rendering.preview = std::move(*preview);
  app->rendering.overlays = std::move(*overlays);
  app->view.preview_width = 1;
  app->view.preview_height = 1;
  // Text and captions need the renderer before any frame; no model step reads it.
  app->rendering.text = render::TextRenderer::create();
  // Stills decode off the UI thread; each one landing draws the preview again.
  app->rendering.text->decode_stills_with(std::make_shared<render::StillLoader>([] { request_repaint(); }));
  // Every step that needs no GPU: the document, settings, decoder, jobs, recovery.
  app->start(std::move(media_path));
  return app;
}

}  // namespace quarn::ui
