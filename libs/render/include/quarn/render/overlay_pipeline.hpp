#pragma once
// The pipeline that draws titles, art and stills over the picture. Built empty
// until the overlay drawing lands: it draws no overlays.

#include <expected>

#include "quarn/render/gpu_context.hpp"
#include "quarn/render/render_error.hpp"

namespace quarn::render {

class OverlayPipeline {
 public:
  [[nodiscard]] static std::expected<OverlayPipeline, RenderError> create(const GpuContext& gpu);
};

}  // namespace quarn::render
