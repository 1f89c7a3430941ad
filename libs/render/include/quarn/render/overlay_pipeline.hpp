#pragma once
// The pipeline that draws titles, art and stills over the picture. Built empty
// until the overlay drawing lands: it draws no overlays.

#include <expected>

#include "quarn/render/compose/overlay.hpp"
#include "quarn/render/gpu_context.hpp"
#include "quarn/render/render_error.hpp"

namespace quarn::render {

class FrameRenderer;

class OverlayPipeline {
 public:
  [[nodiscard]] static std::expected<OverlayPipeline, RenderError> create(const GpuContext& gpu);

  // Draws `bitmap` onto the renderer's target with `uniforms`, loading what it holds.
  void draw(const GpuContext&, FrameRenderer&, const OverlayBitmap&, const OverlayUniforms&) {}
};

}  // namespace quarn::render
