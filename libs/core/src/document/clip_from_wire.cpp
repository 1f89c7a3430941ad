// A stored clip turned into the clip in memory.

#include <algorithm>
#include <cmath>

#include "quarn/core/document/clip.hpp"

namespace quarn::core {

namespace {

// The frame-filling placement of a crop: scale 1/w, 1/h and the position that
// brings the crop's centre to the frame's. A NaN or tiny extent counts as 0.000001
// so the scale stays finite.
void fill_frame_with_crop(const Rect& crop, Transform& t) {
  constexpr float kMinExtent = 0.000001f;
  const float w = std::fmax(crop.width, kMinExtent);
  const float h = std::fmax(crop.height, kMinExtent);
  const float sx = 1.0f / w;
  const float sy = 1.0f / h;
  t.scale = {sx, sy};
  t.position = {-(crop.x * sx + (1.0f - sx) * 0.5f), -(crop.y * sy + (1.0f - sy) * 0.5f)};
}

}  // namespace

Clip Clip::from_wire(ClipWire wire) {
  Clip c;
  c.id = std::move(wire.id);
  const Time length = wire.src_out - wire.src_in;
  if (wire.still) {
    c.content = StillContent{std::move(*wire.still), length};
  } else if (wire.art) {
    c.content = ArtContent{std::move(*wire.art), length};
  } else if (wire.title) {
    c.content = TitleContent{std::move(*wire.title), length};
  } else {
    c.content = MediaContent{std::move(wire.source_id), wire.src_in,      wire.src_out, wire.speed,
                             wire.preserve_pitch,       wire.freeze_frame};
  }
  c.timeline_start = wire.timeline_start;
  c.gain = std::move(wire.gain);
  c.fade_in = wire.fade_in;
  c.fade_out = wire.fade_out;
  c.crop = std::move(wire.crop);
  c.transform = std::move(wire.transform);
  c.effects = std::move(wire.effects);
  c.link_id = std::move(wire.link_id);
  if (wire.fill_mode && wire.fill_mode->stretches()) {
    const Rect crop = c.crop.value_at(Time::ZERO);
    if (const Transform* constant = c.transform.constant_value()) {
      Transform t = *constant;
      fill_frame_with_crop(crop, t);
      c.transform = Animatable<Transform>::constant(t);
    } else {
      for (Keyframe<Transform>& k : *c.transform.keyframes()) fill_frame_with_crop(crop, k.value);
    }
  }
  return c;
}

}  // namespace quarn::core
