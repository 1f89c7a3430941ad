/*
 * Draws, over a clip whose body is already painted, the line of its opacity or gain with a diamond
 * on the keys in view, then a row of key markers near the bottom of a selected video clip.
 * paint_clip_bands runs the two painters in that order, and both append to the same TimelineHits,
 * so what is seen and what can be grabbed come from one set of coordinates. Key times count from
 * the clip's start; keys before zero or past the duration get no dot and are summed up as one
 * hollow diamond at that end.
 */
#include "band_paint.hpp"

#include <algorithm>
#include <cmath>

#include "colours.hpp"
#include "quarn/ui/timeline/bands.hpp"

namespace quarn::ui {

using timeline_colour::rgb;

namespace {

constexpr float kDotHalf = 5.5f;
constexpr float kDotHalfHovered = 7.0f;
constexpr float kHoverRadius = 8.0f;

// Compares squared distances, so no root is needed; a pointer exactly 8 pixels from the centre
// still counts, and with no pointer nothing is near.
bool near(std::optional<ImVec2> hover, ImVec2 c) {
  if (!hover) return false;
  const float dx = hover->x - c.x, dy = hover->y - c.y;
  return dx * dx + dy * dy <= kHoverRadius * kHoverRadius;
}

void diamond(Painter& p, ImVec2 c, float h, ImU32 fill) {
  const ImVec2 d[4] = {{c.x, c.y - h}, {c.x + h, c.y}, {c.x, c.y + h}, {c.x - h, c.y}};
  p.fill_convex(d, fill);
  const ImVec2 ring[5] = {d[0], d[1], d[2], d[3], d[0]};
  p.polyline(ring, 1.5f, rgb(20, 20, 24));
}

void hollow_diamond(Painter& p, ImVec2 c, ImU32 colour) {
  constexpr float h = 4.5f;
  const ImVec2 ring[5] = {{c.x, c.y - h}, {c.x + h, c.y}, {c.x, c.y + h}, {c.x - h, c.y}, {c.x, c.y - h}};
  p.polyline(ring, 1.5f, colour);
}

bool has_keys(const core::Clip& clip, KeyframeProperty prop) { return !keyframe_times_of(clip, prop).empty(); }

void paint_band(Painter& p, const TimelineGeometry& g, const core::Track& track, const core::Clip& clip,
                const ClipBox& b, std::optional<ImVec2> hover, bool opacity_bands, TimelineHits& hits) {
  const bool is_video = track.kind == core::TrackKind::Video;
  // A locked track gets neither line nor hit records. The opacity line also depends on the view's
  // switch; the gain line does not.
  if (track.locked || (is_video && !opacity_bands)) return;
  const float bl = b.vx0 + b.zw + 2.0f, br = b.vx1 - b.zw - 2.0f, bt = b.ct + 4.0f, bb = b.cb - 4.0f;
  // The insets keep the line off the trim zones. With the lane's own margins, bb - bt is the track
  // height less 16, so lanes under 40 pixels show no band.
  if (bb - bt < 24.0f || br - bl < 8.0f) return;
  const KeyframeProperty prop = is_video ? KeyframeProperty::Transform : KeyframeProperty::Gain;
  const ImU32 colour = is_video ? rgb(170, 200, 255) : rgb(255, 214, 90);
  const float range = is_video ? kOpacityBandRange : kGainBandRange;
  const std::vector<core::Time> times = keyframe_times_of(clip, prop);
  const core::Time start = clip.timeline_start;
  const core::Time duration = clip.timeline_duration();

  std::vector<ImVec2> points;
  // Samples the curve each 3 pixels and ends exactly on the right edge: from 0 to 10 the points
  // fall at 0, 3, 6, 9 and 10. The exit test comes after the push so that the edge point is
  // included.
  for (float x = bl;; x += 3.0f) {
    const float xc = std::min(x, br);
    core::Time local = g.time_at(xc) - start;
    // Going from pixels back to time can land slightly outside the clip, so the time is held to
    // the clip's own span.
    local = std::clamp(local, core::Time::ZERO, duration);
    points.push_back({xc, band_y(band_value_at(clip, is_video, local), range, bt, bb)});
    if (xc >= br) break;
  }
  p.polyline(points, times.empty() ? 1.5f : 2.0f, colour);

  bool before = false, after = false;
  for (const core::Time kt : times) {
    if (kt < core::Time::ZERO) {
      before = true;
      continue;
    }
    if (kt > duration) {
      after = true;
      continue;
    }
    // Measured from the unclipped start x0, not the visible edge, so keys stay in place when the
    // clip is partly scrolled out.
    const float kx = b.x0 + seconds_f32(kt) * g.pixels_per_second;
    if (kx < bl - kDotHalf || kx > br + kDotHalf) continue;
    const ImVec2 c{kx, band_y(band_value_at(clip, is_video, kt), range, bt, bb)};
    const bool hot = near(hover, c);
    diamond(p, c, hot ? kDotHalfHovered : kDotHalf, hot ? rgb(255, 255, 255) : colour);
    hits.keyframes.push_back(
        {clip.id, kt, c, is_video ? KeyframeHit::Source::VideoBand : KeyframeHit::Source::AudioBand, prop});
  }
  // These sit at the value the curve has at the clip's edge, so they lie on the line although
  // their keys are outside.
  if (before)
    hollow_diamond(p, {bl + 5.5f, band_y(band_value_at(clip, is_video, core::Time::ZERO), range, bt, bb)}, colour);
  if (after) hollow_diamond(p, {br - 5.5f, band_y(band_value_at(clip, is_video, duration), range, bt, bb)}, colour);
  // Recorded even when there are no keys, so the line of a constant value has a hit record too.
  hits.bands.push_back({clip.id, {{bl, bt}, {br, bb}}, start, duration, is_video});
}

void paint_markers(Painter& p, const TimelineGeometry& g, const TimelineInput& input, const core::Track& track,
                   const core::Clip& clip, const ClipBox& b, std::optional<ImVec2> hover, TimelineHits& hits) {
  if (track.kind != core::TrackKind::Video || track.locked || !input.selection.clip_ids.contains(clip.id)) return;
  KeyframeProperty wanted = input.lane_keyframe_property;
  // Gain keys have no place on a video clip, so a lane set to gain looks at the transform instead.
  if (wanted == KeyframeProperty::Gain) wanted = KeyframeProperty::Transform;
  KeyframeProperty shown = wanted;
  // Falls back to a property that does have keys, transform before crop. With neither, `shown`
  // stays as wanted, its key list is empty and nothing is drawn.
  if (!has_keys(clip, wanted)) {
    if (has_keys(clip, KeyframeProperty::Transform)) {
      shown = KeyframeProperty::Transform;
    } else if (has_keys(clip, KeyframeProperty::Crop)) {
      shown = KeyframeProperty::Crop;
    }
  }
  // With opacity bands on, the transform keys are left to paint_band; drawing them here as well
  // would give one key two hit records.
  if (shown == KeyframeProperty::Transform && input.view->opacity_bands) return;
  const float y = b.cb - 9.0f;
  const ImU32 colour = shown == KeyframeProperty::Crop ? rgb(120, 230, 170) : rgb(255, 214, 90);
  const core::Time duration = clip.timeline_duration();
  bool before = false, after = false;
  for (const core::Time kt : keyframe_times_of(clip, shown)) {
    if (kt < core::Time::ZERO) {
      before = true;
      continue;
    }
    if (kt > duration) {
      after = true;
      continue;
    }
    const float kx = b.x0 + seconds_f32(kt) * g.pixels_per_second;
    if (kx < b.vx0 || kx > b.vx1) continue;
    const ImVec2 c{kx, y};
    const bool hot = near(hover, c);
    diamond(p, c, hot ? kDotHalfHovered : kDotHalf, hot ? rgb(255, 255, 255) : colour);
    hits.keyframes.push_back({clip.id, kt, c, KeyframeHit::Source::Marker, shown});
  }
  if (before) hollow_diamond(p, {b.vx0 + 6.5f, y}, colour);
  if (after) hollow_diamond(p, {b.vx1 - 6.5f, y}, colour);
}

}  // namespace

void paint_clip_bands(Painter& p, const TimelineGeometry& g, const TimelineInput& input, const core::Track& track,
                      const core::Clip& clip, const ClipBox& box, std::optional<ImVec2> hover, TimelineHits& hits) {
  paint_band(p, g, track, clip, box, hover, input.view->opacity_bands, hits);
  paint_markers(p, g, input, track, clip, box, hover, hits);
}

}  // namespace quarn::ui
