/*
 * Draws the interface icons with a Painter, as lines and filled shapes at fixed offsets from a
 * centre point. paint_icon takes the centre of the given rectangle and picks the shapes by icon;
 * the size of the rectangle does not scale them. Lock and eye icons go through functions that can
 * also be called directly. Shapes are painted over one another, and the background colour is used
 * to cut gaps into earlier ones, so the order of the calls matters.
 */
#include "quarn/ui/icons/icons.hpp"

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace quarn::ui {
namespace {

// Turns offsets from the centre `c` into absolute positions, so that the shapes can be written as
// if centred on (0, 0). Negative dy is up on screen.
struct At {
  ImVec2 c;
  ImVec2 operator()(float dx, float dy) const { return ImVec2(c.x + dx, c.y + dy); }
  PaintRect rect(float x0, float y0, float x1, float y1) const { return {(*this)(x0, y0), (*this)(x1, y1)}; }
  std::vector<ImVec2> pts(std::initializer_list<std::array<float, 2>> offsets) const {
    std::vector<ImVec2> out;
    for (const auto& o : offsets) out.push_back((*this)(o[0], o[1]));
    return out;
  }
};

// The reset arc: 24 points on a circle of radius 3.5 around (0.3, 0.7), from 144
// degrees to -90 degrees, ending at (0.3, -2.8). Fixed numbers, never per frame.
const std::array<ImVec2, 24>& reset_arc() {
  // Built on the first call and shared by later ones; the points are relative to the icon centre
  // and paint_icon shifts them.
  static const std::array<ImVec2, 24> arc = [] {
    std::array<ImVec2, 24> a{};
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < 24; ++i) {
      // 24 points have 23 gaps, so dividing by 23 makes the last point land exactly on -90
      // degrees.
      const double deg = 144.0 + (-90.0 - 144.0) * i / 23.0;
      const double rad = deg * kPi / 180.0;
      a[i] = ImVec2(static_cast<float>(0.3 + 3.5 * std::cos(rad)), static_cast<float>(0.7 + 3.5 * std::sin(rad)));
    }
    return a;
  }();
  return arc;
}

// `id` selects a direction from a grid read row by row and must be 0 to 8. For id 2 the direction
// (1, -1) is scaled to about (0.71, -0.71), so the shaft runs from about (-3.04, 3.04) to (3.04,
// -3.04) and diagonal arrows are as long as straight ones.
void anchor_arrow(Painter& p, const At& at, ImU32 colour, int id) {
  static constexpr std::array<std::array<float, 2>, 9> kDirs = {
      {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
  float dx = kDirs[id][0];
  float dy = kDirs[id][1];
  float len = std::sqrt(dx * dx + dy * dy);
  // The middle entry has no direction; this avoids dividing by zero, though paint_icon draws
  // AnchorCenter as a dot instead.
  if (len == 0.0f) len = 1.0f;
  dx /= len;
  dy /= len;
  p.line(at(-4.3f * dx, -4.3f * dy), at(4.3f * dx, 4.3f * dy), 1.6f, colour);
  const float tx = 4.3f * dx, ty = 4.3f * dy;
  // Points from the tip back along the shaft. Turning it by 0.6 radians, about 34 degrees, to
  // either side gives the two barbs.
  const float bx = -3.6f * dx, by = -3.6f * dy;
  auto rot = [&](float a) {
    return at(tx + bx * std::cos(a) - by * std::sin(a), ty + bx * std::sin(a) + by * std::cos(a));
  };
  // The tip comes between the barbs so that one polyline draws the whole head.
  const std::array<ImVec2, 3> head = {rot(0.6f), at(tx, ty), rot(-0.6f)};
  p.polyline(head, 1.6f, colour);
}

}  // namespace

// Draws a padlock. The keyhole is painted over the body in the background colour, so that colour
// must match what lies behind the icon for the hole to look cut out.
void paint_icon_glyph(Painter& p, ImVec2 centre, ImU32 colour, ImU32 background, bool locked) {
  const At at{centre};
  p.fill_rect(at.rect(-4, -0.5f, 4, 5.5f), 1.0f, colour);
  p.fill_circle(at(0, 1.8f), 0.75f, background);
  p.line(at(0, 1.8f), at(0, 3.8f), 0.9f, background);
  // The open shackle sits 1 higher, and its right leg stops at -2.8, well above the body's top
  // edge at -0.5, so that side hangs free.
  const auto shackle =
      locked ? at.pts({{-2.2f, -0.5f}, {-2.2f, -2.8f}, {-1.2f, -3.8f}, {1.2f, -3.8f}, {2.2f, -2.8f}, {2.2f, -0.5f}})
             : at.pts({{-2.2f, -1.5f}, {-2.2f, -3.8f}, {-1.2f, -4.8f}, {1.2f, -4.8f}, {2.2f, -3.8f}, {2.2f, -2.8f}});
  p.polyline(shackle, 1.4f, colour);
}

// Two mirrored parabolas form the lids and a dot the pupil.
void paint_eye_glyph(Painter& p, ImVec2 centre, ImU32 colour, ImU32 background, bool struck_out) {
  const At at{centre};
  std::array<ImVec2, 9> upper{}, lower{};
  for (int k = 0; k < 9; ++k) {
    // Nine points 1.375 apart cover -5.5 to 5.5. At k = 2, x is -2.75 and the lid is 2.475 high;
    // at k = 4 it reaches the full 3.3.
    const float x = -5.5f + 1.375f * static_cast<float>(k);
    const float t = x / 5.5f;
    const float y = 3.3f * (1.0f - t * t);
    upper[k] = at(x, -y);
    lower[k] = at(x, y);
  }
  p.polyline(upper, 1.3f, colour);
  p.polyline(lower, 1.3f, colour);
  p.fill_circle(centre, 1.6f, colour);
  if (struck_out) {
    // The wider background line goes first and leaves a gap of 0.55 on either side of the stroke,
    // which keeps the stroke distinct from the eye.
    p.line(at(-5.5f, -4.5f), at(5.5f, 4.5f), 2.4f, background);
    p.line(at(-5.5f, -4.5f), at(5.5f, 4.5f), 1.3f, colour);
  }
}

void paint_icon(Painter& p, PaintRect rect, ImU32 colour, ImU32 background, Icon icon) {
  const At at{ImVec2((rect.min.x + rect.max.x) * 0.5f, (rect.min.y + rect.max.y) * 0.5f)};
  const int id = static_cast<int>(icon);
  // The numeric values 0 to 8 must stay with the anchor icons, in the order of the directions in
  // anchor_arrow, because the value is used as the index there.
  if (id <= 8) {
    if (icon == Icon::AnchorCenter) {
      p.fill_circle(at.c, 2.5f, colour);
    } else {
      anchor_arrow(p, at, colour, id);
    }
    return;
  }
  switch (icon) {
    case Icon::JumpToStart:
      p.fill_rect(at.rect(-4.5f, -4.5f, -2.7f, 4.5f), 0.0f, colour);
      p.fill_convex(at.pts({{-1.2f, 0}, {4, -4.5f}, {4, 4.5f}}), colour);
      break;
    case Icon::ShuttleReverse:
      p.fill_convex(at.pts({{-5.25f, 0}, {-0.75f, -4.5f}, {-0.75f, 4.5f}}), colour);
      p.fill_convex(at.pts({{0.75f, 0}, {5.25f, -4.5f}, {5.25f, 4.5f}}), colour);
      break;
    case Icon::Play: p.fill_convex(at.pts({{-3.25f, -5}, {3.75f, 0}, {-3.25f, 5}}), colour); break;
    case Icon::Pause:
      p.fill_rect(at.rect(-3.25f, -5, -1.25f, 5), 0.0f, colour);
      p.fill_rect(at.rect(1.25f, -5, 3.25f, 5), 0.0f, colour);
      break;
    case Icon::ShuttleForward:
      p.fill_convex(at.pts({{-5.25f, -4.5f}, {-0.75f, 0}, {-5.25f, 4.5f}}), colour);
      p.fill_convex(at.pts({{0.75f, -4.5f}, {5.25f, 0}, {0.75f, 4.5f}}), colour);
      break;
    case Icon::Reset: {
      std::array<ImVec2, 24> arc{};
      for (std::size_t i = 0; i < arc.size(); ++i) arc[i] = at(reset_arc()[i].x, reset_arc()[i].y);
      p.polyline(arc, 1.8f, colour);
      // The arc ends at (0.3, -2.8), level with the middle of this triangle's right edge, so the
      // head appears to continue the stroke to the left.
      p.fill_convex(at.pts({{-3.3f, -2.8f}, {0.1f, -5.2f}, {0.1f, -0.4f}}), colour);
      break;
    }
    case Icon::Close:
      p.line(at(-3.5f, -3.5f), at(3.5f, 3.5f), 1.8f, colour);
      p.line(at(-3.5f, 3.5f), at(3.5f, -3.5f), 1.8f, colour);
      break;
    case Icon::Plus:
      p.fill_rect(at.rect(-4, -1, 4, 1), 1.0f, colour);
      p.fill_rect(at.rect(-1, -4, 1, 4), 1.0f, colour);
      break;
    case Icon::Minus: p.fill_rect(at.rect(-4, -1, 4, 1), 1.0f, colour); break;
    case Icon::MoveUp: p.fill_convex(at.pts({{0, -3.5f}, {-3.8f, 2.8f}, {3.8f, 2.8f}}), colour); break;
    case Icon::MoveDown: p.fill_convex(at.pts({{0, 3.5f}, {3.8f, -2.8f}, {-3.8f, -2.8f}}), colour); break;
    case Icon::Link:
      p.line(at(-3.5f, 3.5f), at(-0.5f, 0.5f), 1.3f, colour);
      p.line(at(0.5f, -0.5f), at(3.5f, -3.5f), 1.3f, colour);
      p.line(at(-1.2f, -1.2f), at(1.2f, 1.2f), 1.3f, colour);
      break;
    case Icon::Locked: paint_icon_glyph(p, at.c, colour, background, true); break;
    case Icon::Unlocked: paint_icon_glyph(p, at.c, colour, background, false); break;
    case Icon::Visible: paint_eye_glyph(p, at.c, colour, background, false); break;
    case Icon::Hidden: paint_eye_glyph(p, at.c, colour, background, true); break;
    case Icon::Keyframe: p.fill_convex(at.pts({{0, -4.5f}, {4.5f, 0}, {0, 4.5f}, {-4.5f, 0}}), colour); break;
    // The arrow points left with a small diamond behind it; NextKeyframe has the same shapes with
    // x negated.
    case Icon::PrevKeyframe:
      p.fill_convex(at.pts({{-4.5f, 0}, {0.5f, -4}, {0.5f, 4}}), colour);
      p.fill_convex(at.pts({{3.5f, -2.2f}, {5.7f, 0}, {3.5f, 2.2f}, {1.3f, 0}}), colour);
      break;
    case Icon::NextKeyframe:
      p.fill_convex(at.pts({{4.5f, 0}, {-0.5f, -4}, {-0.5f, 4}}), colour);
      p.fill_convex(at.pts({{-3.5f, -2.2f}, {-5.7f, 0}, {-3.5f, 2.2f}, {-1.3f, 0}}), colour);
      break;
    case Icon::Minimize: p.fill_rect(at.rect(-5, -1, 5, 1), 0.0f, colour); break;
    case Icon::Maximize: p.stroke_rect(at.rect(-4.5f, -4.5f, 4.5f, 4.5f), 0.0f, 2.0f, colour); break;
    case Icon::Restore:
      p.stroke_rect(at.rect(-2.5f, -5, 5, 2.5f), 0.0f, 2.0f, colour);
      // The front square is filled first so nothing of the back square shows inside it.
      p.fill_rect(at.rect(-5, -2.5f, 2.5f, 5), 0.0f, background);
      p.stroke_rect(at.rect(-5, -2.5f, 2.5f, 5), 0.0f, 2.0f, colour);
      break;
    // An icon value without a case draws nothing.
    default: break;
  }
}

}  // namespace quarn::ui
