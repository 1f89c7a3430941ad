#pragma once
// The export's GPU objects, made on the job's thread when the first frame needs them:
// an export whose frames all pass through never starts a device, and one whose
// overlays are blended into the planes makes only what draws them. Starting the
// software renderer and compiling its programs costs a fixed fraction of a second.

#include <cstdint>
#include <expected>
#include <optional>

#include "quarn/encode/export_job.hpp"
#include "quarn/render/frame_renderer.hpp"
#include "quarn/render/gpu_context.hpp"
#include "quarn/render/nv12_export.hpp"
#include "quarn/render/overlay/overlay_pipeline.hpp"
#include "quarn/render/render_error.hpp"
#include "quarn/render/text/text_renderer.hpp"

namespace quarn::encode {

// What draws titles, art, stills and captions.
struct ExportOverlayDrawing {
  const render::GpuContext& gpu;
  render::OverlayPipeline& overlays;
  render::TextRenderer& text;
};

// That, and what composes a whole frame and converts it for the encoder.
struct ExportComposition {
  ExportOverlayDrawing drawing;
  render::FrameRenderer& renderer;
  render::Nv12Converter& converter;
};

class ExportGpu {
 public:
  // Composed frames are kept in `format` and read back through `slots` slots.
  ExportGpu(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format, std::size_t slots)
      : width_(width), height_(height), format_(format), slots_(slots) {}
  ExportGpu(const ExportGpu&) = delete;
  ExportGpu& operator=(const ExportGpu&) = delete;

  // The first failure is kept and given again to every later call.
  [[nodiscard]] std::expected<ExportOverlayDrawing, render::RenderError> drawing();
  [[nodiscard]] std::expected<ExportComposition, render::RenderError> composition();

 private:
  // Keeps `e` for the later calls.
  std::unexpected<render::RenderError> fail(render::RenderError e);

  std::uint32_t width_, height_;
  gpu::TextureFormat format_;
  std::size_t slots_;
  std::optional<render::RenderError> failed_;
  // Members go in the order they are made and are destroyed in reverse, the device last.
  std::optional<render::GpuContext> gpu_;
  std::optional<render::OverlayPipeline> overlays_;
  std::optional<render::TextRenderer> text_;
  std::optional<render::FrameRenderer> renderer_;
  std::optional<render::Nv12Converter> converter_;
};

}  // namespace quarn::encode
