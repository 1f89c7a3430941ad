#pragma once
// A filled, stroked frame behind content whose size is known only once it is drawn:
// Dear ImGui 1.86 has no frame widget, so the content goes on a channel above the
// background, which is painted when the frame closes. Frames nest, each with its
// own splitter.

#include <imgui.h>

namespace quarn::ui {

struct FrameStyle {
  ImU32 fill = 0;    // 0: no fill
  ImU32 stroke = 0;  // 0: no stroke
  float stroke_width = 1.0f;
  float rounding = 0.0f;
  ImVec2 margin{0.0f, 0.0f};  // inner margin, left and right / top and bottom
};

class FrameBox {
 public:
  // `width` > 0 fixes the outer width; otherwise the frame hugs its content.
  explicit FrameBox(const FrameStyle& style, float width = 0.0f);
  ~FrameBox();
  FrameBox(const FrameBox&) = delete;
  FrameBox& operator=(const FrameBox&) = delete;

  // The width the content may use.
  [[nodiscard]] float inner_width() const noexcept { return inner_width_; }

 private:
  FrameStyle style_;
  ImDrawList* draw_list_;
  ImDrawListSplitter splitter_;
  ImVec2 origin_;
  float width_;
  float inner_width_;
};

}  // namespace quarn::ui
