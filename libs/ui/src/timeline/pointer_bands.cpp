// The gestures begun on a band curve, a band keyframe dot or a keyframe marker.
#include <algorithm>
#include <cmath>

#include "pointer.hpp"
#include "quarn/ui/timeline/bands.hpp"
#include "quarn/ui/timeline/snapping.hpp"

namespace quarn::ui {

namespace {

namespace ev = timeline_event;
namespace dr = timeline_drag;

// Reach in pixels, used both to widen a band's rectangle and as the greatest vertical distance
// from its curve.
constexpr float kBandGrow = 6.0f;

float range_of(bool is_video) { return is_video ? kOpacityBandRange : kGainBandRange; }

// Drags store the clip id and kind, not a pointer, and look the band up again each frame. Null
// means the band is not among this frame's hits.
const BandHit* band_of(const TimelineHits& hits, std::string_view clip_id, bool is_video) {
  for (const BandHit& b : hits.bands) {
    if (b.clip_id == clip_id && b.is_video == is_video) return &b;
  }
  return nullptr;
}

const core::Clip* clip_in(const core::Sequence* seq, std::string_view id) {
  if (seq == nullptr) return nullptr;
  const auto found = find_clip_by_id(seq->tracks, id);
  return found ? found->second : nullptr;
}

// Time within the clip, held to its length: for a band starting at 10 s and lasting 4 s, a pointer
// at 15 s gives 4 s and one at 9 s gives 0.
core::Time local_at(const TimelineGeometry& g, const BandHit& b, float x) {
  return std::clamp(g.time_at(x) - b.start, core::Time::ZERO, b.duration);
}

}  // namespace

// False leaves view.drag as it was and sends no event, so the caller can go on to test clips for
// the same press.
bool band_drag_start(const PointerContext& c, const PointerFrame& f, ImVec2 p, std::vector<TimelineEvent>& events) {
  TimelineViewState& view = *c.input.view;
  if (c.seq == nullptr) return false;
  // Keyframe dots sit on the curve, so they are tested first; otherwise the curve would take their
  // presses.
  if (const KeyframeHit* k = keyframe_hit_near(c.hits, p)) {
    if (k->source == KeyframeHit::Source::Marker) {
      view.drag = dr::LaneKeyframeDrag{k->clip_id, k->time, k->property};
    } else {
      view.drag = dr::BandKeyframeDrag{k->clip_id, k->time, k->source == KeyframeHit::Source::VideoBand};
    }
    return true;
  }
  const BandHit* band = nullptr;
  for (const BandHit& b : c.hits.bands) {
    if (p.x >= b.rect.min.x - kBandGrow && p.x <= b.rect.max.x + kBandGrow && p.y >= b.rect.min.y - kBandGrow &&
        p.y <= b.rect.max.y + kBandGrow) {
      band = &b;
      break;
    }
  }
  if (band == nullptr) return false;
  const core::Clip* clip = clip_in(c.seq, band->clip_id);
  if (clip == nullptr) return false;
  const core::Time local = local_at(c.g, *band, p.x);
  const float range = range_of(band->is_video);
  const float v = band_value_at(*clip, band->is_video, local);
  // Being inside the band's rectangle is not enough. A press more than 6 px above or below the
  // curve is refused, which leaves the rest of the clip free for moving and trimming.
  if (std::fabs(p.y - band_y(v, range, band->rect.min.y, band->rect.max.y)) > kBandGrow) return false;
  // A plain press changes nothing yet; the events come from band_dragging.
  if (!f.mods.alt) {
    view.drag = dr::BandDrag{band->clip_id, band->is_video};
    return true;
  }
  if (band->is_video) {
    core::Animatable<core::Transform> transform = clip->transform;
    // Alt adds a keyframe on a copy. v was read from the curve before this step, so the new
    // keyframe begins at the value already shown there, and only the drag changes it.
    transform.start_keyframing(local);
    // Starting from the value at this time keeps the transform's other fields; only opacity is
    // replaced.
    core::Transform at = transform.value_at(local);
    at.opacity = v;
    transform.set_at(local, at);
    events.push_back(ev::SetClipOpacity{band->clip_id, std::move(transform)});
  } else {
    core::Animatable<float> gain = clip->gain;
    gain.start_keyframing(local);
    gain.set_at(local, v);
    events.push_back(ev::SetClipGain{band->clip_id, std::move(gain)});
  }
  // The rest of the drag moves the keyframe just added, found again by its local time.
  view.drag = dr::BandKeyframeDrag{band->clip_id, local, band->is_video};
  return true;
}

void band_dragging(const PointerContext& c, const PointerFrame& f, ImVec2 ptr, std::vector<TimelineEvent>& events) {
  TimelineViewState& view = *c.input.view;
  if (const auto* d = std::get_if<dr::BandDrag>(&view.drag)) {
    const BandHit* band = band_of(c.hits, d->clip_id, d->is_video);
    const core::Clip* clip = clip_in(c.seq, d->clip_id);
    // Without a band or clip this frame is skipped, but the drag stays and resumes if both are
    // found again.
    if (band == nullptr || clip == nullptr) return;
    const float range = range_of(d->is_video);
    // At least 1, so a band without height cannot cause a division by zero below.
    const float height = std::max(band->rect.max.y - band->rect.min.y, 1.0f);
    // Screen y grows downwards, hence the minus: moving up 5 px in a band 50 px high adds a tenth
    // of the range.
    const float delta = -f.pointer_dy / height * range;
    const float v = band_value_from_y(ptr.y, range, band->rect.min.y, band->rect.max.y);
    if (d->is_video) {
      core::Animatable<core::Transform> t = clip->transform;
      // A constant takes the value under the pointer directly. A keyframed curve has no single
      // value to set, so it is offset by this frame's movement instead.
      if (const core::Transform* constant = t.constant_value()) {
        core::Transform next = *constant;
        next.opacity = v;
        t = core::Animatable<core::Transform>::constant(next);
      } else {
        t = offset_opacity(t, delta);
      }
      events.push_back(ev::SetClipOpacity{d->clip_id, std::move(t)});
    } else {
      core::Animatable<float> gain =
          clip->gain.is_keyframed() ? offset_gain(clip->gain, delta) : core::Animatable<float>::constant(v);
      events.push_back(ev::SetClipGain{d->clip_id, std::move(gain)});
    }
  } else if (auto* k = std::get_if<dr::BandKeyframeDrag>(&view.drag)) {
    const BandHit* band = band_of(c.hits, k->clip_id, k->is_video);
    const core::Clip* clip = clip_in(c.seq, k->clip_id);
    if (band == nullptr || clip == nullptr) return;
    // On the frame of an Alt-press the shown copy has no keyframe yet; moving one
    // there would overwrite the new keyframe with a constant.
    if (!(k->is_video ? clip->transform.is_keyframed() : clip->gain.is_keyframed())) return;
    const core::Time local = local_at(c.g, *band, ptr.x);
    const float v = band_value_from_y(ptr.y, range_of(k->is_video), band->rect.min.y, band->rect.max.y);
    if (k->is_video) {
      events.push_back(ev::SetClipOpacity{k->clip_id, move_opacity_keyframe(clip->transform, k->time, local, v)});
    } else {
      events.push_back(ev::SetClipGain{k->clip_id, move_gain_keyframe(clip->gain, k->time, local, v)});
    }
    // The next frame looks for the keyframe by this time, so it has to follow the move just sent;
    // the old time would no longer name it.
    k->time = local;
  } else if (auto* l = std::get_if<dr::LaneKeyframeDrag>(&view.drag)) {
    const core::Clip* clip = clip_in(c.seq, l->clip_id);
    if (clip == nullptr) return;
    const core::Time s = snap_time_to(view, c.g.time_at(ptr.x), c.input.playhead);
    // Snapping works in timeline time, and the result is then made local and clamped to the clip.
    // For a clip starting at 10 s and lasting 4 s, 12.5 s becomes 2.5 s, and a snap to 15 s
    // becomes 4 s.
    const core::Time local = std::clamp(s - clip->timeline_start, core::Time::ZERO, clip->timeline_duration());
    // Events go out only when the time changes, so a still pointer sends none. The event needs the
    // old time, so l->time is updated after it.
    if (local != l->time) {
      events.push_back(ev::EditKeyframe{l->clip_id, l->time, local, l->property});
      l->time = local;
    }
  }
}

}  // namespace quarn::ui
