// Placing and drawing a title's run.
#include <algorithm>
#include <cmath>

#include "uniform_color.hpp"
#include <quarn/render/compose/overlay.hpp>
#include <quarn/render/text/title_layer.hpp>

namespace quarn::render {

// Gives the outline's width in the units of the shader's alpha distance, where 0 turns the outline
// off. At font size 40, 4 px gives 0.2, and 10 px would give 0.5 but is held at 0.42. The negated
// comparison also turns a NaN width into 0.
float outline_distance(float outline_px, core::Rgba8 outline_color, float font_size) noexcept {
  if (!(outline_px > 0.0f) || outline_color.a == 0) return 0.0f;
  // 64 atlas pixels per em over a 32-pixel range: one unit is half an em. The field
  // holds no more than 0.5 units beyond the edge.
  return std::min(2.0f * outline_px / std::max(font_size, 1.0f), 0.42f);
}

// Works out one uniform block per pass, in drawing order: the shadow, if there is one, then the
// title. An empty result means nothing would be visible.
std::vector<TextUniforms> title_draws(const TextRun& run, const core::Title& title,
                                      std::span<const core::Effect> effects, const core::Transform& transform,
                                      core::Time t, core::Time duration, std::uint32_t width, std::uint32_t height,
                                      const core::Rect& crop) {
  if (run.instances.empty()) return {};
  const float w = float(std::max<std::uint32_t>(width, 1)), h = float(std::max<std::uint32_t>(height, 1));
  const core::MotionState motion = core::evaluate_motion_effects(effects, t, duration);
  const float opacity =
      (std::isnan(transform.opacity) ? 0.0f : std::clamp(transform.opacity, 0.0f, 1.0f)) * motion.opacity;
  if (!(opacity > 0.0f)) return {};
  const float s[2] = {std::max(run.width, 1.0f) / w, std::max(run.height, 1.0f) / h};
  const auto a = anchor_factors(title.anchor);
  TextUniforms u;
  for (int i = 0; i < 2; ++i) {
    const float k = transform.scale[i] < 0.0f ? 0.0f : transform.scale[i];
    const float z = motion.scale[i] * k * s[i];
    // The anchor picks which point of the unscaled box sits at the position, and scaling then
    // grows the box about its centre. With s = 0.2, no offsets and an anchor factor of 0, scale 1
    // gives an origin of 0.5 and scale 2 gives 0.4; the centre stays at 0.6.
    u.origin[i] = 0.5f + transform.position[i] + motion.offset[i] + s[i] * (0.5f - a[i]) - z / 2;
    u.size[i] = z;
  }
  // A crop from the motion effects replaces the caller's crop; the two are not intersected.
  const core::Rect& c = motion.crop ? *motion.crop : crop;
  if (!(c.x == 0.0f && c.y == 0.0f && c.width == 1.0f && c.height == 1.0f)) {
    u.crop_min[0] = c.x;
    u.crop_min[1] = c.y;
    u.crop_max[0] = c.x + c.width;
    u.crop_max[1] = c.y + c.height;
  }
  u.target_aspect = w / h;
  u.rotation = std::isfinite(transform.rotation) ? transform.rotation : 0.0f;
  u.opacity = opacity;
  std::vector<TextUniforms> out;
  if (motion.shadow) {
    // Copied before the outline and colours are set, so the shadow shares only placement, rotation
    // and crop. It is pushed first so that the title covers it.
    TextUniforms shadow = u;
    shadow.origin[0] += motion.shadow->offset_x;
    shadow.origin[1] += motion.shadow->offset_y;
    shadow.opacity = motion.shadow->opacity * opacity;
    shadow.outline_dist = 0.0f;
    set_color(shadow.fill_color, motion.shadow->color);
    set_color(shadow.outline_color, core::Rgba8{0, 0, 0, 0});
    out.push_back(shadow);
  }
  u.outline_dist = outline_distance(title.outline_px, title.outline_color, title.font_size);
  set_color(u.fill_color, title.color);
  set_color(u.outline_color, title.outline_color);
  out.push_back(u);
  return out;
}

// Returns false only for a run without glyphs, and then the target isn't cleared either. A title
// that is invisible at this time still returns true, because the clear and the atlas upload have
// been done.
bool draw_title_layer(FrameRenderer& frame, const GpuContext& gpu, TextPipeline& pipeline, TextRenderer& renderer,
                      const TextRun& run, const core::Title& title, std::span<const core::Effect> effects,
                      const core::Transform& transform, core::Time t, core::Time duration, std::uint32_t width,
                      std::uint32_t height, bool clear_first, const core::Rect& crop) {
  if (run.instances.empty()) return false;
  if (clear_first) frame.clear(gpu);
  // The upload has to come before the draws, which sample the atlas and need its bind group.
  pipeline.atlas_bind_group(gpu, renderer.atlas());
  const std::vector<TextUniforms> passes =
      title_draws(run, title, effects, transform, t, duration, width, height, crop);
  if (passes.empty()) return true;
  const std::vector<GlyphInstance> instances = box_local_instances(run.instances, run.width, run.height);
  for (const TextUniforms& u : passes) pipeline.draw(gpu, frame.target_view, u, instances);
  return true;
}

}  // namespace quarn::render
