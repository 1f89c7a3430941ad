#pragma once
// A title's run placed over the frame: anchor, transform, motion effects with their
// drop shadow, outline width, opacity and crop, drawn in one or two text passes.

#include <cstdint>
#include <span>
#include <vector>

#include <quarn/core/document/clip.hpp>
#include <quarn/core/document/effects.hpp>
#include <quarn/core/value/time.hpp>
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/text/text_pipeline.hpp>
#include <quarn/render/text/text_renderer.hpp>

namespace quarn::render {

// Distance-field units of an outline `outline_px` wide at `font_size`; 0 when the
// width is not positive or the colour is fully transparent.
float outline_distance(float outline_px, core::Rgba8 outline_color, float font_size) noexcept;

// The passes of a title in drawing order (its drop shadow first); empty when the run
// has no quads or the opacity leaves nothing to see.
std::vector<TextUniforms> title_draws(const TextRun& run, const core::Title& title,
                                      std::span<const core::Effect> effects, const core::Transform& transform,
                                      core::Time t, core::Time duration, std::uint32_t width, std::uint32_t height,
                                      const core::Rect& crop);

// Draws the title; clears the target first when `clear_first`. Whether the run has
// a quad, whether or not anything became visible.
bool draw_title_layer(FrameRenderer& frame, const GpuContext& gpu, TextPipeline& pipeline, TextRenderer& renderer,
                      const TextRun& run, const core::Title& title, std::span<const core::Effect> effects,
                      const core::Transform& transform, core::Time t, core::Time duration, std::uint32_t width,
                      std::uint32_t height, bool clear_first, const core::Rect& crop);

}  // namespace quarn::render
