#pragma once
// What widgets and icons draw through: a small set of shapes that one back end turns
// into ImDrawList calls and another records for tests.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace quarn::ui {

struct PaintRect {
  ImVec2 min;
  ImVec2 max;
};

enum class TextAnchor : std::uint8_t { TopLeft, Center, TopRight, LeftCenter, RightCenter };

// The side of a rectangle whose two corners are rounded, the other two square.
enum class RoundedSide : std::uint8_t { Left, Right };

struct MeshVertex {
  ImVec2 pos;
  ImVec2 uv;
  ImU32 colour;
};

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void fill_rect(PaintRect r, float radius, ImU32 colour) = 0;
  // Two fills that meet edge to edge, as a field beside its button.
  virtual void fill_rect_rounded_side(PaintRect r, float radius, RoundedSide side, ImU32 colour) = 0;
  // The stroke lies inside `r`.
  virtual void stroke_rect(PaintRect r, float radius, float width, ImU32 colour) = 0;
  virtual void line(ImVec2 a, ImVec2 b, float width, ImU32 colour) = 0;
  // Open: the last point is not joined back to the first.
  virtual void polyline(std::span<const ImVec2> points, float width, ImU32 colour) = 0;
  // Convex points in either winding.
  virtual void fill_convex(std::span<const ImVec2> points, ImU32 colour) = 0;
  virtual void fill_circle(ImVec2 centre, float radius, ImU32 colour) = 0;
  virtual void text(ImVec2 pos, TextAnchor anchor, std::string_view text, float size, ImU32 colour) = 0;
  // The size `text` takes at `size`; a back end without fonts answers an estimate of
  // 0.55 `size` a byte by `size`, enough for placing labels in tests.
  [[nodiscard]] virtual ImVec2 text_size(std::string_view text, float size) const {
    return ImVec2(0.55f * size * static_cast<float>(text.size()), size);
  }
  virtual void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices,
                    ImTextureID texture) = 0;
  virtual void image(ImTextureID texture, PaintRect r, ImVec2 uv0, ImVec2 uv1, ImU32 tint) = 0;
  // Limits what follows to `r` (within the current limit) until the matching pop; a
  // back end without clipping ignores both.
  virtual void push_clip(PaintRect /*r*/) {}
  virtual void pop_clip() {}
  // What is drawn between the two may be drawn from a copy while it and what lies
  // beneath it stay the same (see cached_region.hpp); a back end without such a
  // renderer ignores both.
  virtual void push_cached_region(ImGuiID /*id*/) {}
  virtual void pop_cached_region(ImGuiID /*id*/) {}
};

// Twice the signed area with y growing downwards: positive for clockwise on screen,
// the winding ImGui's anti-aliased fill expects (its fringe grows outwards then).
float signed_area2(std::span<const ImVec2> points) noexcept;
// The points clockwise on screen, reversed when they were not.
std::vector<ImVec2> clockwise(std::span<const ImVec2> points);

class DrawListPainter final : public Painter {
 public:
  explicit DrawListPainter(ImDrawList* list) : list_(list) {}
  void fill_rect(PaintRect r, float radius, ImU32 colour) override;
  void fill_rect_rounded_side(PaintRect r, float radius, RoundedSide side, ImU32 colour) override;
  void stroke_rect(PaintRect r, float radius, float width, ImU32 colour) override;
  void line(ImVec2 a, ImVec2 b, float width, ImU32 colour) override;
  void polyline(std::span<const ImVec2> points, float width, ImU32 colour) override;
  void fill_convex(std::span<const ImVec2> points, ImU32 colour) override;
  void fill_circle(ImVec2 centre, float radius, ImU32 colour) override;
  void text(ImVec2 pos, TextAnchor anchor, std::string_view text, float size, ImU32 colour) override;
  [[nodiscard]] ImVec2 text_size(std::string_view text, float size) const override;
  void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices, ImTextureID texture) override;
  void image(ImTextureID texture, PaintRect r, ImVec2 uv0, ImVec2 uv1, ImU32 tint) override;
  void push_clip(PaintRect r) override { list_->PushClipRect(r.min, r.max, true); }
  void pop_clip() override { list_->PopClipRect(); }
  void push_cached_region(ImGuiID id) override;
  void pop_cached_region(ImGuiID id) override;

 private:
  ImDrawList* list_;
};

}  // namespace quarn::ui
