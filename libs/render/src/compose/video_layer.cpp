// One media clip's picture: fitted into the frame, scaled about its centre, moved,
// cut to its crop window, and drawn straight or through the raster effects.
#include <algorithm>
#include <cmath>

#include <quarn/render/compose/compose.hpp>
#include <quarn/render/fx/fx_pipelines.hpp>

namespace quarn::render {

// Turns a clip's state at one moment into the shader's numbers, and draws with them.
// video_layer_uniforms joins the clip's transform with its motion effects: offsets add, while
// scales and opacities multiply. It touches no GPU object, so placement can be worked out without
// drawing. draw_video_layer sanitises the uniforms itself on the straight path and hands them over
// as they are on the effects path.
RenderUniforms video_layer_uniforms(const video::DecodedFrame& frame, const core::Clip& clip, std::uint32_t width,
                                    std::uint32_t height, core::Time clip_time) {
  const core::MotionState motion = core::evaluate_motion_effects(clip.effects, clip_time, clip.timeline_duration());
  // A crop from a motion effect replaces the clip's own; the two are not combined.
  const core::Rect crop = motion.crop ? *motion.crop : clip.crop.value_at(clip_time);
  const core::Transform tr = clip.transform.value_at(clip_time);
  const float px = tr.position[0] + motion.offset[0], py = tr.position[1] + motion.offset[1];
  const float sx = tr.scale[0] * motion.scale[0], sy = tr.scale[1] * motion.scale[1];

  const float q = float(width) / float(height);
  const float r = float(frame.width) / float(std::max<std::uint32_t>(frame.height, 1));
  float fw = 1, fh = 1, ox = 0, oy = 0;
  // A zero output height makes q infinite or NaN; the picture then fills the frame unfitted.
  const auto usable = [](float v) { return std::isfinite(v) && v != 0.0f; };
  if (usable(q) && usable(r)) {
    if (r >= q) {
      fh = q / r;
      oy = (1 - q / r) / 2;
    } else {
      // A 4:3 picture in a 16:9 frame gets fw = 0.75 and ox = 0.125, a bar on each side.
      fw = r / q;
      ox = (1 - r / q) / 2;
    }
  }

  RenderUniforms u;
  u.quad_size[0] = crop.width * fw * sx;
  u.quad_size[1] = crop.height * fh * sy;
  // Scaling keeps the centre still: with fw = 1 and sx = 0.5 the left edge moves to 0.25. A crop
  // starting at 0.5 then begins at 0.5.
  u.quad_origin[0] = ox + fw * (1 - sx) / 2 + px + crop.x * fw * sx;
  u.quad_origin[1] = oy + fh * (1 - sy) / 2 + py + crop.y * fh * sy;
  u.crop_min[0] = std::clamp(crop.x, 0.0f, 1.0f);
  u.crop_min[1] = std::clamp(crop.y, 0.0f, 1.0f);
  u.crop_max[0] = std::clamp(crop.x + crop.width, 0.0f, 1.0f);
  u.crop_max[1] = std::clamp(crop.y + crop.height, 0.0f, 1.0f);
  u.full_range = frame.full_range ? 1.0f : 0.0f;
  u.matrix = float(std::min<std::uint8_t>(frame.matrix, 2));
  const float opacity = tr.opacity * motion.opacity;
  // NaN is passed on for sanitized() to turn into 0.
  u.opacity = std::isnan(opacity) ? opacity : std::clamp(opacity, 0.0f, 1.0f);
  // Full-range pictures are taken as centre-sited, limited-range ones as left-sited.
  u.chroma_siting = u.full_range;
  u.src_dims[0] = float(frame.width);
  u.src_dims[1] = float(frame.height);
  u.rotation = tr.rotation;
  u.target_aspect = q;
  return u;
}

void draw_video_layer(FrameRenderer& renderer, const GpuContext& gpu, const video::DecodedFrame& frame,
                      const core::Clip& clip, std::uint32_t width, std::uint32_t height, core::Time clip_time,
                      bool first) {
  const RenderUniforms u = video_layer_uniforms(frame, clip, width, height, clip_time);
  const std::vector<const core::Effect*> effects = active_raster_effects(clip.effects, clip_time);
  if (effects.empty()) {
    renderer.draw_frame(gpu, frame, sanitized(u), first);
  } else {
    draw_effected_layer(renderer, gpu, frame, u, effects, clip_time, first);
  }
}

}  // namespace quarn::render
