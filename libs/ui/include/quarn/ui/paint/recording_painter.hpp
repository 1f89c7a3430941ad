#pragma once
// A painter that keeps what it was asked to draw, for tests of icons and widgets.

#include <string>
#include <vector>

#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

enum class ShapeKind : std::uint8_t { FillRect, StrokeRect, Line, Polyline, FillConvex, FillCircle, Text, Mesh, Image };

struct RecordedShape {
  ShapeKind kind;
  // Rectangles as their two corners, circles as the centre, text as its position.
  std::vector<ImVec2> points;
  float radius = 0.0f;
  float width = 0.0f;
  ImU32 colour = 0;
  std::string text;
  ImTextureID texture = nullptr;  // an image's
};

class RecordingPainter final : public Painter {
 public:
  void fill_rect(PaintRect r, float radius, ImU32 colour) override;
  // Kept as a FillRect, whose rounded side the record does not hold.
  void fill_rect_rounded_side(PaintRect r, float radius, RoundedSide side, ImU32 colour) override;
  void stroke_rect(PaintRect r, float radius, float width, ImU32 colour) override;
  void line(ImVec2 a, ImVec2 b, float width, ImU32 colour) override;
  void polyline(std::span<const ImVec2> points, float width, ImU32 colour) override;
  void fill_convex(std::span<const ImVec2> points, ImU32 colour) override;
  void fill_circle(ImVec2 centre, float radius, ImU32 colour) override;
  void text(ImVec2 pos, TextAnchor anchor, std::string_view text, float size, ImU32 colour) override;
  void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices, ImTextureID texture) override;
  void image(ImTextureID texture, PaintRect r, ImVec2 uv0, ImVec2 uv1, ImU32 tint) override;

  const std::vector<RecordedShape>& shapes() const noexcept { return shapes_; }
  // The geometric extent of every shape (circles with their radius, strokes without
  // their width).
  PaintRect bounds() const noexcept;

 private:
  std::vector<RecordedShape> shapes_;
};

}  // namespace quarn::ui
