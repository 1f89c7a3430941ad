#pragma once
// The caption layer, drawn over every other layer of a frame. It draws nothing
// until the caption pipeline lands.

#include <cstdint>

#include <quarn/core/value/time.hpp>
#include <quarn/render/gpu_context.hpp>

namespace quarn::render {

class FrameRenderer;

class CaptionLayer {
 public:
  // Whether anything was drawn.
  bool draw(const GpuContext&, FrameRenderer&, core::Time, std::uint32_t, std::uint32_t, bool) { return false; }
  // Whether `draw` would put anything on a frame at this time; a frame without
  // captions may skip composition.
  [[nodiscard]] bool shows_anything_at(core::Time) const { return false; }
};

}  // namespace quarn::render
