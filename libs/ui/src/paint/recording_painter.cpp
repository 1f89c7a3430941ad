/*
 * Stores paint calls as plain shape records instead of drawing them, so that what was painted can
 * be examined afterwards. Each call that is recorded appends to one list, which keeps paint order,
 * and bounds() runs over that list. Records are simplified: rounded sides, text anchors, mesh
 * indices and texture coordinates are not kept.
 */
#include "quarn/ui/paint/recording_painter.hpp"

#include <algorithm>
#include <cfloat>

namespace quarn::ui {

void RecordingPainter::fill_rect(PaintRect r, float radius, ImU32 colour) {
  shapes_.push_back({ShapeKind::FillRect, {r.min, r.max}, radius, 0.0f, colour, {}, nullptr});
}
// Recorded as an ordinary filled rectangle; which side was rounded is lost.
void RecordingPainter::fill_rect_rounded_side(PaintRect r, float radius, RoundedSide, ImU32 colour) {
  fill_rect(r, radius, colour);
}
void RecordingPainter::stroke_rect(PaintRect r, float radius, float width, ImU32 colour) {
  shapes_.push_back({ShapeKind::StrokeRect, {r.min, r.max}, radius, width, colour, {}, nullptr});
}
void RecordingPainter::line(ImVec2 a, ImVec2 b, float width, ImU32 colour) {
  shapes_.push_back({ShapeKind::Line, {a, b}, 0.0f, width, colour, {}, nullptr});
}
void RecordingPainter::polyline(std::span<const ImVec2> points, float width, ImU32 colour) {
  shapes_.push_back({ShapeKind::Polyline, {points.begin(), points.end()}, 0.0f, width, colour, {}, nullptr});
}
void RecordingPainter::fill_convex(std::span<const ImVec2> points, ImU32 colour) {
  shapes_.push_back({ShapeKind::FillConvex, {points.begin(), points.end()}, 0.0f, 0.0f, colour, {}, nullptr});
}
void RecordingPainter::fill_circle(ImVec2 centre, float radius, ImU32 colour) {
  shapes_.push_back({ShapeKind::FillCircle, {centre}, radius, 0.0f, colour, {}, nullptr});
}
// The font size goes in the slot that strokes use for their width. The point is the anchor
// position as given, not the text's top left corner, and the string is copied so the record
// outlives the caller's view.
void RecordingPainter::text(ImVec2 pos, TextAnchor, std::string_view text, float size, ImU32 colour) {
  shapes_.push_back({ShapeKind::Text, {pos}, 0.0f, size, colour, std::string(text), nullptr});
}
// Keeps only the vertex positions, including those no index uses, and records colour 0 because
// colours belong to the vertices.
void RecordingPainter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t>, ImTextureID) {
  RecordedShape s{ShapeKind::Mesh, {}, 0.0f, 0.0f, 0, {}, nullptr};
  for (const MeshVertex& v : vertices) s.points.push_back(v.pos);
  shapes_.push_back(std::move(s));
}
void RecordingPainter::image(ImTextureID texture, PaintRect r, ImVec2, ImVec2, ImU32 tint) {
  shapes_.push_back({ShapeKind::Image, {r.min, r.max}, 0.0f, 0.0f, tint, {}, texture});
}

// Covers the recorded points, not the painted extent: stroke widths are left out and a text counts
// as its single position.
PaintRect RecordingPainter::bounds() const noexcept {
  // Starts inside out so that the first point sets both corners. With no points it is returned
  // like this, min above max, and callers must expect that.
  PaintRect b{ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX)};
  for (const RecordedShape& s : shapes_) {
    // A circle has one point, so its radius is added on each side: centre (10, 10) with radius 4
    // covers 6 to 14.
    const float r = s.kind == ShapeKind::FillCircle ? s.radius : 0.0f;
    for (const ImVec2& p : s.points) {
      b.min = ImVec2(std::min(b.min.x, p.x - r), std::min(b.min.y, p.y - r));
      b.max = ImVec2(std::max(b.max.x, p.x + r), std::max(b.max.y, p.y + r));
    }
  }
  return b;
}

}  // namespace quarn::ui
