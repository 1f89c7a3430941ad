/*
 * Carries out the painter's calls on an ImGui draw list, in the order they come. Most methods turn
 * directly into one list call; the others first adapt the input to what ImGui expects, such as
 * winding, the path of a stroke, the top left corner of a text or indices counted from the list's
 * current vertex. Cached regions are passed on to the marker functions with the same list.
 */
#include <algorithm>

#include "quarn/ui/paint/cached_region.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/toolkit/fonts.hpp"

namespace quarn::ui {

// Twice the signed area by the shoelace formula, positive for clockwise order on screen, where y
// grows downwards. The points (0,0), (1,0), (1,1) give 0 + 1 + 0 = 1. An empty span gives 0.
float signed_area2(std::span<const ImVec2> p) noexcept {
  float a = 0.0f;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const ImVec2& u = p[i];
    const ImVec2& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a;
}

// ImGui's anti-aliased convex fill expects clockwise points; with the other order its soft edge
// falls inside the shape. A zero area keeps its order.
std::vector<ImVec2> clockwise(std::span<const ImVec2> points) {
  std::vector<ImVec2> out(points.begin(), points.end());
  if (signed_area2(out) < 0.0f) std::reverse(out.begin(), out.end());
  return out;
}

void DrawListPainter::fill_rect(PaintRect r, float radius, ImU32 colour) {
  list_->AddRectFilled(r.min, r.max, colour, radius);
}

void DrawListPainter::fill_rect_rounded_side(PaintRect r, float radius, RoundedSide side, ImU32 colour) {
  list_->AddRectFilled(r.min, r.max, colour, radius,
                       side == RoundedSide::Left ? ImDrawFlags_RoundCornersLeft : ImDrawFlags_RoundCornersRight);
}

void DrawListPainter::stroke_rect(PaintRect r, float radius, float width, ImU32 colour) {
  // ImGui centres a stroke on its path; move the path inwards by half the width.
  const float h = width * 0.5f;
  // A 100 x 100 rectangle with width 2 and radius 6 gets a path from 1 to 99 with radius 5, so the
  // outer edge keeps radius 6. The radius stops at 0 when the stroke is thick.
  list_->AddRect(ImVec2(r.min.x + h, r.min.y + h), ImVec2(r.max.x - h, r.max.y - h), colour, std::max(radius - h, 0.0f),
                 0, width);
}

void DrawListPainter::line(ImVec2 a, ImVec2 b, float width, ImU32 colour) { list_->AddLine(a, b, colour, width); }

void DrawListPainter::polyline(std::span<const ImVec2> points, float width, ImU32 colour) {
  // Without the closed flag the last point is not joined to the first.
  list_->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, width);
}

void DrawListPainter::fill_convex(std::span<const ImVec2> points, ImU32 colour) {
  const std::vector<ImVec2> cw = clockwise(points);
  list_->AddConvexPolyFilled(cw.data(), static_cast<int>(cw.size()), colour);
}

void DrawListPainter::fill_circle(ImVec2 centre, float radius, ImU32 colour) {
  list_->AddCircleFilled(centre, radius, colour);
}

// FLT_MAX and a wrap width of 0 mean that only line breaks in the text start new lines.
ImVec2 DrawListPainter::text_size(std::string_view text, float size) const {
  return font_at_size(ImGui::GetFont(), size)
      ->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void DrawListPainter::text(ImVec2 pos, TextAnchor anchor, std::string_view text, float size, ImU32 colour) {
  ImFont* font = font_at_size(ImGui::GetFont(), size);
  // Measured with the same font and size that draw it, or the anchor would be off. A 40 x 10 text
  // centred on (100, 50) starts at (80, 45).
  const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  ImVec2 at = pos;
  switch (anchor) {
    case TextAnchor::TopLeft: break;
    case TextAnchor::Center: at = ImVec2(pos.x - s.x * 0.5f, pos.y - s.y * 0.5f); break;
    case TextAnchor::TopRight: at = ImVec2(pos.x - s.x, pos.y); break;
    case TextAnchor::LeftCenter: at = ImVec2(pos.x, pos.y - s.y * 0.5f); break;
    case TextAnchor::RightCenter: at = ImVec2(pos.x - s.x, pos.y - s.y * 0.5f); break;
  }
  list_->AddText(font, size, at, colour, text.data(), text.data() + text.size());
}

void DrawListPainter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices,
                           ImTextureID texture) {
  // Set before reserving, because a texture change can start a new draw command and the reserved
  // indices count towards the current one.
  list_->PushTextureID(texture);
  list_->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
  // Read after PrimReserve, which may begin a new vertex offset and restart the count at 0, and
  // before PrimWriteVtx, which advances it. With base 100, mesh index 2 becomes 102. Indices must
  // be below the number of vertices passed in.
  const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
  for (const MeshVertex& v : vertices) list_->PrimWriteVtx(v.pos, v.uv, v.colour);
  for (std::uint32_t i : indices) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  list_->PopTextureID();
}

void DrawListPainter::image(ImTextureID texture, PaintRect r, ImVec2 uv0, ImVec2 uv1, ImU32 tint) {
  list_->AddImage(texture, r.min, r.max, uv0, uv1, tint);
}

// Must be paired with pop_cached_region using the same id, innermost first, or the open regions
// are dropped.
void DrawListPainter::push_cached_region(ImGuiID id) { begin_cached_region(*list_, id); }

void DrawListPainter::pop_cached_region(ImGuiID id) { end_cached_region(*list_, id); }

}  // namespace quarn::ui
