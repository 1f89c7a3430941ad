/*
 * Returns a default-constructed pipeline as a success, ignoring the GPU context.
 */
#include "quarn/render/overlay_pipeline.hpp"

namespace quarn::render {

std::expected<OverlayPipeline, RenderError> OverlayPipeline::create(const GpuContext&) { return OverlayPipeline{}; }

}  // namespace quarn::render
