// Outlines through FT_Outline_Decompose: the same path for TrueType's conics and
// CFF's cubics, in unscaled font units.
#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "text/mtsdf/generator.hpp"

namespace quarn::render::mtsdf {

namespace {

// Collects the outline while FreeType walks it and reaches the callbacks as their `user` pointer.
// `pen` is the end of the last segment, `start` the first point of the contour, and `open` tells
// that a contour still has to be closed.
struct Builder {
  Shape shape;
  Vec2 start{}, pen{};
  bool open = false;

  void close() {
    // A contour that already returned to its start gets no closing line. There is no
    // end-of-contour callback, so the next move_to closes the previous contour and load_outline
    // the last.
    if (open && (pen.x != start.x || pen.y != start.y)) add(1, {pen, start});
    open = false;
  }
  void add(int degree, std::array<Vec2, 4> p) {
    // Dropped only when every control point equals the first: a curve that ends where it began but
    // bulges in between is a real edge and stays.
    bool moves = false;
    for (int i = 1; i <= degree; ++i) moves = moves || p[i].x != p[0].x || p[i].y != p[0].y;
    if (!moves) return;
    if (shape.contours.empty()) shape.contours.emplace_back();
    shape.contours.back().edges.push_back(Edge{degree, p});
  }
};

Vec2 v(const FT_Vector* p) { return {double(p->x), double(p->y)}; }

int move_to(const FT_Vector* to, void* user) {
  auto& b = *static_cast<Builder*>(user);
  b.close();
  b.shape.contours.emplace_back();
  b.start = b.pen = v(to);
  b.open = true;
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  auto& b = *static_cast<Builder*>(user);
  b.add(1, {b.pen, v(to)});
  b.pen = v(to);
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto& b = *static_cast<Builder*>(user);
  b.add(2, {b.pen, v(c), v(to)});
  b.pen = v(to);
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& b = *static_cast<Builder*>(user);
  b.add(3, {b.pen, v(c1), v(c2), v(to)});
  b.pen = v(to);
  return 0;
}

}  // namespace

std::optional<Shape> load_outline(FT_FaceRec_* face, std::uint32_t glyph_index) {
  if (FT_Load_Glyph(face, glyph_index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return std::nullopt;
  // The two trailing zeros are the shift and delta, so coordinates arrive unchanged in font units.
  static const FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
  Builder b;
  if (FT_Outline_Decompose(&slot->outline, &funcs, &b) != 0) return std::nullopt;
  b.close();
  // A contour whose segments were all dropped by add() is left without edges here.
  std::erase_if(b.shape.contours, [](const Contour& c) { return c.edges.empty(); });
  if (b.shape.empty()) return std::nullopt;
  // Clockwise outer contours (TrueType's habit) are reversed so that the filled
  // side is always on the left of an edge.
  if (FT_Outline_Get_Orientation(&slot->outline) == FT_ORIENTATION_TRUETYPE) {
    for (Contour& c : b.shape.contours) {
      // Both orders must turn together for the contour to stay joined: A-B, B-C becomes C-B, B-A.
      // Only the used points p[0..degree] are reversed, so unused entries stay at the tail.
      std::reverse(c.edges.begin(), c.edges.end());
      for (Edge& e : c.edges) std::reverse(e.p.begin(), e.p.begin() + e.degree + 1);
    }
  }
  return std::move(b.shape);
}

std::optional<GlyphShape> place_shape(Shape outline, double scale, double range) {
  // Written as !(scale > 0) so that a NaN scale is refused as well.
  if (outline.empty() || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  const Bounds b = outline.bounds();
  if (!std::isfinite(b.left) || !std::isfinite(b.right) || !std::isfinite(b.bottom) || !std::isfinite(b.top))
    return std::nullopt;
  // The range is added on both sides: a box 500 units wide at scale 0.064 with range 4 gives 32 +
  // 8 = 40 pixels.
  const double w = std::ceil((b.right - b.left) * scale + 2 * range);
  const double h = std::ceil((b.top - b.bottom) * scale + 2 * range);
  GlyphShape g;
  // The cap keeps the conversion to 32 bits defined for huge outlines, and a negative or NaN size
  // becomes 0.
  g.width = w > 0 ? (w < 1e9 ? std::uint32_t(w) : 1000000000u) : 0;
  g.height = h > 0 ? (h < 1e9 ? std::uint32_t(h) : 1000000000u) : 0;
  // The margin is converted back to font units (range 4 at scale 0.064 is 62.5). Right and top
  // follow from the rounded size, so the slack from ceil falls on those two sides and the extent
  // matches the bitmap exactly.
  g.left = b.left - range / scale;
  g.bottom = b.bottom - range / scale;
  g.right = g.left + double(g.width) / scale;
  g.top = g.bottom + double(g.height) / scale;
  outline.transform({g.left, g.bottom}, scale);
  g.shape = std::move(outline);
  return g;
}

std::optional<GlyphShape> ShapeBuilder::build(char32_t ch) const {
  const FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(ch));
  // Index 0 is FreeType's answer for an unmapped character, so the font's missing-glyph box is not
  // built.
  if (index == 0) return std::nullopt;
  return build_glyph(index);
}

std::optional<GlyphShape> ShapeBuilder::build_glyph(std::uint32_t glyph_index) const {
  auto outline = load_outline(face_, glyph_index);
  if (!outline) return std::nullopt;
  return place_shape(std::move(*outline), scale_, range_);
}

}  // namespace quarn::render::mtsdf
