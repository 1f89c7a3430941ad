#include "quarn/core/edit/setters.hpp"

#include <cmath>

#include "quarn/core/document/keyframe_time.hpp"
#include "quarn/core/edit/clips.hpp"

namespace quarn::core {

namespace {

// The upper bound may round below the lower one (1 - 0.99 in single precision);
// the lower bound wins then.
float clamp_low_wins(float v, float lo, float hi) noexcept { return std::fmax(lo, std::fmin(v, hi)); }

bool finite2(std::array<float, 2> v) noexcept { return std::isfinite(v[0]) && std::isfinite(v[1]); }
bool positive2(std::array<float, 2> v) noexcept { return finite2(v) && v[0] > 0.0f && v[1] > 0.0f; }

// Runs `edit` on the first clip with the id, cloning the track's list only then. A
// clip on an audio track has no picture to crop or place: a linked audio clip in the
// selection keeps its values.
template <class F>
bool edit_clip(Track& track, std::string_view clip_id, F&& edit) {
  if (track.locked || track.kind != TrackKind::Video) return false;
  const auto at = find_clip_on_track(track, clip_id);
  if (!at) return false;
  edit(track.clips.mut()[*at]);
  return true;
}

template <class F>
bool edit_transform_at(Track& track, std::string_view clip_id, Time t, F&& change) {
  return edit_clip(track, clip_id, [&](Clip& c) {
    Transform tr = c.transform.value_at(t);
    change(tr);
    c.transform.set_at(keyframe_time_to_write(c.transform, t), tr);
  });
}

}  // namespace

std::optional<Rect> clamp_crop_rect(Rect r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) {
    return std::nullopt;
  }
  Rect out;
  out.x = clamp_low_wins(r.x, 0.0f, 0.99f);
  out.y = clamp_low_wins(r.y, 0.0f, 0.99f);
  out.width = clamp_low_wins(r.width, 0.01f, 1.0f - out.x);
  out.height = clamp_low_wins(r.height, 0.01f, 1.0f - out.y);
  return out;
}

bool set_clip_crop_at(Track& track, std::string_view clip_id, Time t, Rect rect) {
  if (track.locked) return false;
  const auto clamped = clamp_crop_rect(rect);
  if (!clamped) return false;
  return edit_clip(track, clip_id, [&](Clip& c) { c.crop.set_at(keyframe_time_to_write(c.crop, t), *clamped); });
}

bool set_clip_scale_at(Track& track, std::string_view clip_id, Time t, std::array<float, 2> scale) {
  if (track.locked || !positive2(scale)) return false;
  return edit_transform_at(track, clip_id, t, [&](Transform& tr) { tr.scale = scale; });
}

bool set_clip_position_at(Track& track, std::string_view clip_id, Time t, std::array<float, 2> position) {
  if (track.locked || !finite2(position)) return false;
  return edit_transform_at(track, clip_id, t, [&](Transform& tr) { tr.position = position; });
}

bool set_clip_transform_at(Track& track, std::string_view clip_id, Time t, const Transform& transform) {
  if (track.locked) return false;
  // The rotation is checked too: the document never holds a value that is not finite.
  if (!finite2(transform.position) || !positive2(transform.scale) || !std::isfinite(transform.opacity) ||
      !std::isfinite(transform.rotation)) {
    return false;
  }
  return edit_clip(track, clip_id,
                   [&](Clip& c) { c.transform.set_at(keyframe_time_to_write(c.transform, t), transform); });
}

bool reset_clip_scale_at(Track& track, std::string_view clip_id, Time t) {
  return edit_transform_at(track, clip_id, t, [](Transform& tr) { tr.scale = {1.0f, 1.0f}; });
}

bool reset_clip_position_at(Track& track, std::string_view clip_id, Time t) {
  return edit_transform_at(track, clip_id, t, [](Transform& tr) { tr.position = {0.0f, 0.0f}; });
}

bool reset_clip_crop(Track& track, std::string_view clip_id) {
  return edit_clip(track, clip_id, [](Clip& c) { c.crop = Animatable<Rect>::constant(Rect{0.0f, 0.0f, 1.0f, 1.0f}); });
}

}  // namespace quarn::core
