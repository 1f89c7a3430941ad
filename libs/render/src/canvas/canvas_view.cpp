// The canvas view: the frame fitted into the pane, zoomed about an anchor and panned.
#include <algorithm>
#include <cmath>

#include <quarn/render/canvas/preview_canvas.hpp>

namespace quarn::render {
namespace {

// Computes where the frame sits in its pane and which part of that rectangle a pointer touches.
// The frame is scaled to fit, multiplied by the zoom, rounded to whole units and centred with the
// pan as an offset. Zooming and placing share the same fit and pan limits, so the stored pan
// agrees with the rectangle later returned for the same pane.
struct Fit {
  float w, h, fit;
};

Fit fit_of(const CanvasBox& view, std::uint32_t width, std::uint32_t height) noexcept {
  const float w = width == 0 ? 1.0f : float(width), h = height == 0 ? 1.0f : float(height);
  const Point2 v = view.size();
  float fit = std::min(v[0] / w, v[1] / h);
  if (std::isnan(fit)) fit = v[0] / w;
  // For a 1920 by 1080 frame in an 800 by 600 pane the smaller ratio, about 0.417, wins and gives
  // 800 by 450. The floor keeps the scale positive for an empty pane.
  return {w, h, std::fmax(fit, 0.001f)};
}

Point2 displayed_size(const Fit& f, float zoom) noexcept {
  return {std::round(f.fit * zoom * f.w), std::round(f.fit * zoom * f.h)};
}

Point2 centre(const CanvasBox& b) noexcept { return {(b.left + b.right) / 2, (b.top + b.bottom) / 2}; }

}  // namespace

float PreviewCanvas::effective_zoom() const noexcept { return std::isfinite(zoom) ? zoom : 1.0f; }

// Limits each axis to half the overflow or half the pane, whichever is larger. A 2000 wide image
// in an 800 wide pane may move 600 either way, until its edge meets the pane's; a 900 wide one may
// move 400, although it overflows by only 50 per side.
Point2 PreviewCanvas::clamp_pan(Point2 pan, const CanvasBox& view, Point2 size) noexcept {
  const Point2 v = view.size();
  for (int a = 0; a < 2; ++a) {
    const float over = (size[a] - v[a]) / 2;
    float limit = std::max(over, v[a] / 2);
    if (std::isnan(limit)) limit = over;
    // The absolute values keep the lower bound from exceeding the upper, which std::clamp
    // requires.
    pan[a] = std::clamp(pan[a], -std::fabs(limit), std::fabs(limit));
  }
  return pan;
}

void PreviewCanvas::fit_zoom(float factor, std::optional<Point2> anchor, const CanvasBox& view, std::uint32_t width,
                             std::uint32_t height) noexcept {
  const Fit f = fit_of(view, width, height);
  const float old_zoom = effective_zoom();
  const Point2 old_size = displayed_size(f, old_zoom);
  // The anchor must be measured against the pan actually in effect for this pane, so the stored
  // one is clamped first.
  const Point2 old_pan = clamp_pan(pan, view, old_size);
  const float wanted = factor * old_zoom;
  // std::max would turn a NaN into the lower limit; a NaN request changes nothing.
  if (std::isnan(wanted)) return;
  const float new_zoom = std::min(8.0f, std::max(0.1f, wanted));
  zoom = new_zoom;
  const Point2 new_size = {std::round(f.w * f.fit * new_zoom), std::round(f.fit * new_zoom * f.h)};
  if (anchor) {
    const Point2 c = centre(view);
    for (int a = 0; a < 2; ++a) {
      const float o = c[a] + old_pan[a];
      const float m = o - old_size[a] / 2;
      // Finds where the anchor lies within the old image, then solves for the pan that puts the
      // same fraction under it. With centre 400, pan 0, anchor 200 and a size going from 800 to
      // 1600, the fraction is 0.25 and the new pan 200. The divisor's floor covers an image
      // rounded to nothing.
      const float fraction = ((*anchor)[a] - m) / std::max(old_size[a], 1.0f);
      pan[a] = (*anchor)[a] - c[a] + new_size[a] / 2 - fraction * new_size[a];
    }
  }
  // The limits have the last word, so near them the anchored point can shift.
  pan = clamp_pan(pan, view, new_size);
}

CanvasBox image_rect(PreviewCanvas& canvas, const CanvasBox& view, std::uint32_t width, std::uint32_t height) noexcept {
  const Fit f = fit_of(view, width, height);
  const Point2 size = displayed_size(f, canvas.effective_zoom());
  // Writes the clamped pan back, so this call changes the canvas as well as reading it.
  canvas.pan = PreviewCanvas::clamp_pan(canvas.pan, view, size);
  const Point2 c = centre(view);
  const float cx = c[0] + canvas.pan[0], cy = c[1] + canvas.pan[1];
  return {cx - size[0] / 2, cy - size[1] / 2, cx + size[0] / 2, cy + size[1] / 2};
}

// Tests corners before edges and edges before the body, with 8 units of tolerance on both sides of
// a border. In a very narrow box where both sides are near, left wins over right; likewise top
// wins over bottom.
CanvasHandle canvas_handle_at(Point2 p, const CanvasBox& r) noexcept {
  constexpr float tol = 8.0f;
  const float x = p[0], y = p[1];
  const bool near_l = std::fabs(x - r.left) <= tol, near_r = std::fabs(x - r.right) <= tol;
  const bool near_t = std::fabs(y - r.top) <= tol, near_b = std::fabs(y - r.bottom) <= tol;
  const bool in_x = r.left - tol <= x && x <= r.right + tol, in_y = r.top - tol <= y && y <= r.bottom + tol;
  if (near_l) {
    if (near_t) return CanvasHandle::TopLeftCorner;
    if (near_b) return CanvasHandle::BottomLeftCorner;
    if (in_y) return CanvasHandle::LeftEdge;
  } else if (near_r) {
    if (near_t) return CanvasHandle::TopRightCorner;
    if (near_b) return CanvasHandle::BottomRightCorner;
    if (in_y) return CanvasHandle::RightEdge;
  }
  if (in_x && near_t) return CanvasHandle::TopEdge;
  if (in_x && near_b) return CanvasHandle::BottomEdge;
  if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) return CanvasHandle::Body;
  return CanvasHandle::None;
}

}  // namespace quarn::render
