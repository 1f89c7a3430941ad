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
};

}  // namespace quarn::render
