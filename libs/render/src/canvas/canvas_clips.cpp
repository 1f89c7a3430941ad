// Where clips land on the canvas, which one lies under a point, and the click
// selection of a clip with its link group.
#include <algorithm>
#include <cmath>

#include <quarn/core/edit/clips.hpp>
#include <quarn/render/canvas/preview_canvas.hpp>
#include <quarn/render/compose/compose.hpp>

namespace quarn::render {
namespace {

// Places clips on the canvas, finds the one under a point and updates the selection after a click.
// A clip first gets an untransformed box in fractions of the frame; clip_outline then applies
// scale, position, crop and rotation at the clip's own time and maps the result into the image box
// on screen. Hit testing reuses that outline, so a click follows the same geometry, and passes the
// clip it finds to the group selection. Nothing is cached: each call works from the scene it is
// given, and only the selection and the active track are changed.
constexpr float kDegreesToRadians = 0.017453292f;

bool usable(float v) { return std::isfinite(v) && v != 0.0f; }

// Floors a size at 0.01; NaN, zero and negative values end there too, so an outline never
// collapses or turns inside out.
float at_least_hundredth(float v) { return std::isnan(v) ? 0.01f : std::fmax(v, 0.01f); }

}  // namespace

// Gives the clip's box before its position and rotation, in fractions of the frame. Media is
// fitted whole into the frame, while other content takes its bounds from the picture or overlay
// helpers. Without a sequence the frame is 0 by 0, so a media clip yields the default rectangle.
FrameRect clip_canvas_rect(const CanvasScene& scene, const core::Clip& clip) {
  const std::uint32_t sw = scene.sequence ? scene.sequence->target.resolution.width : 0;
  const std::uint32_t sh = scene.sequence ? scene.sequence->target.resolution.height : 0;
  const core::MediaContent* media = clip.media();
  if (media == nullptr) {
    const core::Transform tr = clip.transform.value_at(core::Time::ZERO);
    float s = std::max(tr.scale[0], tr.scale[1]);
    if (std::isnan(s)) s = tr.scale[0];
    // A NaN or negative scale becomes 0 here, because fmax prefers its numeric argument.
    s = std::fmax(s, 0.0f);
    // A still's box from its probed size: its decode may still be under way.
    if (const auto* still = std::get_if<core::StillContent>(&clip.content); still && scene.source_sizes != nullptr) {
      if (const auto it = scene.source_sizes->find(still->still.source_id); it != scene.source_sizes->end()) {
        const OverlayBounds b =
            picture_bounds(float(it->second.first), float(it->second.second), still->still.anchor, sw, sh);
        return {b.origin[0], b.origin[1], b.size[0], b.size[1]};
      }
    }
    if (scene.media_bin != nullptr && scene.text != nullptr) {
      if (const auto b = overlay_bounds_at(clip, *scene.media_bin, *scene.text, s, sw, sh))
        return {b->origin[0], b->origin[1], b->size[0], b->size[1]};
    }
    return {};
  }
  // 16:9 is assumed until the source's size is known.
  float e = 1.7777778f;
  if (scene.source_sizes != nullptr) {
    if (const auto it = scene.source_sizes->find(media->source_id); it != scene.source_sizes->end())
      e = float(it->second.first) / float(it->second.second);
  }
  const float f = float(sw) / float(sh);
  // A zero width or height on either side makes the ratio 0, infinite or NaN, and all three stop
  // here before they reach the divisions below.
  if (!usable(e) || !usable(f)) return {};
  // A source wider than the frame fills the width and is centred vertically: with e = 2 and f = 1
  // the box is {0, 0.25, 1, 0.5}. The next line is the mirrored case with bars at the sides.
  if (e >= f) return {0.0f, (1 - f / e) / 2, 1.0f, f / e};
  return {(1 - e / f) / 2, 0.0f, e / f, 1.0f};
}

// The counterpart of the fit above: it returns the centred part of the source that has the
// target's aspect. For source 2 and target 1 that is {0.25, 0, 0.5, 1}, half the width at full
// height. The tiny floors keep zero or negative ratios out of the divisors.
FrameRect centre_crop(float source, float target) noexcept {
  if (!std::isfinite(source) || !std::isfinite(target)) return {};
  const float a = std::fmax(source, 0.000001f);
  const float p = std::fmax(target, 0.000001f);
  if (a > p) return {(1 - p / a) / 2, 0.0f, p / a, 1.0f};
  return {0.0f, (1 - a / p) / 2, 1.0f, a / p};
}

ClipOutline clip_outline(const CanvasScene& scene, const core::Clip& clip, const CanvasBox& image,
                         core::Time clip_time) {
  const FrameRect fr = clip_canvas_rect(scene, clip);
  const core::Transform tr = clip.transform.value_at(clip_time);
  const core::Rect crop = clip.crop.value_at(clip_time);
  const Point2 isz = image.size();
  const Point2 s{tr.scale[0] * fr.w, tr.scale[1] * fr.h};
  // Scaling keeps the box's centre in place, so half of the lost size is added to the origin: a
  // box at 0 with width 1 and scale 0.5 starts at 0.25 before the position is added.
  const Point2 p{fr.x + (1 - tr.scale[0]) * fr.w / 2 + tr.position[0],
                 fr.y + (1 - tr.scale[1]) * fr.h / 2 + tr.position[1]};
  ClipOutline o;
  // Kept without the 0.01 floor, so that hit testing can still tell a clip with no visible area
  // from a tiny one.
  o.displayed = {crop.width * s[0], crop.height * s[1]};
  const Point2 top_left{p[0] + crop.x * s[0], p[1] + crop.y * s[1]};
  o.tl = {image.left + top_left[0] * isz[0], image.top + top_left[1] * isz[1]};
  o.br = {o.tl[0] + at_least_hundredth(o.displayed[0]) * isz[0], o.tl[1] + at_least_hundredth(o.displayed[1]) * isz[1]};
  o.full_origin = {image.left + p[0] * isz[0], image.top + p[1] * isz[1]};
  o.full_size = {at_least_hundredth(s[0]) * isz[0], at_least_hundredth(s[1]) * isz[1]};
  o.radians = tr.rotation * kDegreesToRadians;
  // The pivot is the centre of the cropped box, not of the full picture.
  const Point2 c{(o.tl[0] + o.br[0]) / 2, (o.tl[1] + o.br[1]) / 2};
  const float co = std::cos(o.radians), si = std::sin(o.radians);
  const Point2 corners[4] = {{o.tl[0], o.tl[1]}, {o.br[0], o.tl[1]}, {o.br[0], o.br[1]}, {o.tl[0], o.br[1]}};
  for (int i = 0; i < 4; ++i) {
    const float dx = corners[i][0] - c[0], dy = corners[i][1] - c[1];
    // With y pointing down, these signs turn the corners counter-clockwise for positive degrees:
    // at 90 degrees the offset (1, 0) becomes (0, -1), which is up. Unrotated corners are copied
    // to stay exact.
    o.corners[i] = tr.rotation == 0.0f ? corners[i] : Point2{c[0] + co * dx + si * dy, c[1] - si * dx + co * dy};
  }
  return o;
}

std::optional<CanvasHit> clip_at_canvas_point(const CanvasScene& scene, Point2 point, const CanvasBox& image,
                                              core::Time t) {
  if (scene.sequence == nullptr) return std::nullopt;
  const std::vector<VisibleLayer> layers = visible_layers_at(*scene.sequence, t);
  // Walks the layers backwards, so where clips overlap the last one in layer order wins.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const core::Clip& clip = *it->clip;
    const core::Transform tr = clip.transform.value_at(it->clip_time);
    if (tr.opacity <= 0.0f) continue;
    const ClipOutline o = clip_outline(scene, clip, image, it->clip_time);
    // Written as a negated comparison so that NaN sizes are skipped as well.
    if (!(o.displayed[0] > 0.0f) || !(o.displayed[1] > 0.0f)) continue;
    float x = point[0], y = point[1];
    if (tr.rotation != 0.0f) {
      const Point2 c{(o.tl[0] + o.br[0]) / 2, (o.tl[1] + o.br[1]) / 2};
      const float dx = x - c[0], dy = y - c[1];
      const float co = std::cos(o.radians), si = std::sin(o.radians);
      // Turns the point back by the clip's angle, with the sine signs opposite to clip_outline, so
      // it can be compared with the unrotated box. Change both places together.
      x = c[0] + co * dx - si * dy;
      y = c[1] + si * dx + co * dy;
    }
    if (o.tl[0] <= x && x <= o.br[0] && o.tl[1] <= y && y <= o.br[1]) return CanvasHit{clip.id, it->track_index};
  }
  return std::nullopt;
}

// Alt narrows the action to the clicked clip. In an additive click the clicked clip alone decides
// the direction: if it is selected the whole group leaves, otherwise the whole group joins, even
// when some members already differ.
void select_clip_group(const core::Sequence* sequence, std::set<std::string>& selection,
                       std::optional<std::string>& active_track_id, const std::string& clip_id,
                       const std::optional<std::string>& track_id, bool additive, bool alt) {
  const std::vector<std::string> group =
      (alt || sequence == nullptr) ? std::vector<std::string>{clip_id} : core::link_group_ids(*sequence, clip_id);
  if (!additive) {
    selection.clear();
    selection.insert(group.begin(), group.end());
  } else if (!selection.empty() && selection.contains(clip_id)) {
    for (const std::string& id : group) selection.erase(id);
  } else {
    selection.insert(group.begin(), group.end());
  }
  // Set even when the click has just deselected the clip; without a track id the active track
  // stays.
  if (track_id) active_track_id = track_id;
}

std::optional<CanvasHit> hit_test_canvas(const CanvasScene& scene, std::set<std::string>& selection,
                                         std::optional<std::string>& active_track_id, Point2 point,
                                         const CanvasBox& image, core::Time playhead, bool additive, bool alt) {
  std::optional<CanvasHit> hit = clip_at_canvas_point(scene, point, image, playhead);
  if (!hit) {
    // A plain click on empty canvas deselects everything, but an additive one keeps the selection.
    if (!additive) selection.clear();
    return std::nullopt;
  }
  std::optional<std::string> track_id;
  if (scene.sequence != nullptr && hit->track_index < scene.sequence->tracks.size())
    track_id = scene.sequence->tracks[hit->track_index].id;
  select_clip_group(scene.sequence, selection, active_track_id, hit->clip_id, track_id, additive, alt);
  return hit;
}

}  // namespace quarn::render
