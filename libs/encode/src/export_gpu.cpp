#include "export_gpu.hpp"

#include <utility>

namespace quarn::encode {

std::unexpected<render::RenderError> ExportGpu::fail(render::RenderError e) {
  failed_ = e;
  return std::unexpected(std::move(e));
}

std::expected<ExportOverlayDrawing, render::RenderError> ExportGpu::drawing() {
  if (failed_) return std::unexpected(*failed_);
  if (!gpu_) {
    auto made = export_gpu_init();
    if (!made) return fail(made.error());
    gpu_.emplace(std::move(*made));
  }
  if (!overlays_) {
    // Each of its programs is compiled by its first draw: a title needs only the text's.
    auto made = render::OverlayPipeline::create(*gpu_, render::PipelineBuild::deferred);
    if (!made) return fail(made.error());
    overlays_.emplace(std::move(*made));
  }
  if (!text_) text_.emplace(render::TextRenderer::create());
  return ExportOverlayDrawing{*gpu_, *overlays_, *text_};
}

std::expected<ExportComposition, render::RenderError> ExportGpu::composition() {
  auto drawing = this->drawing();
  if (!drawing) return std::unexpected(drawing.error());
  if (!renderer_) {
    auto made = render::FrameRenderer::create(*gpu_, width_, height_, format_);
    if (!made) return fail(made.error());
    renderer_.emplace(std::move(*made));
  }
  if (!converter_) {
    auto made = render::Nv12Converter::create(*gpu_, width_, height_, slots_, format_);
    if (!made) return fail(made.error());
    converter_.emplace(std::move(*made));
  }
  return ExportComposition{*drawing, *renderer_, *converter_};
}

}  // namespace quarn::encode
