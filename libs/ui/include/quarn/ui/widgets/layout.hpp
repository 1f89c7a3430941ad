#pragma once
// Layouts Dear ImGui 1.86 lacks: rows laid out right to left, rows that wrap, and
// child regions over a given rectangle with their own clip rectangle.

#include <string_view>

#include <imgui.h>

namespace quarn::ui {

// A row of the given size at the cursor; `place` puts the cursor for the next item
// of that size, from the right edge leftwards, optionally centred vertically.
class RightToLeftRow {
 public:
  RightToLeftRow(ImVec2 size, bool centre_vertically = true);
  ~RightToLeftRow();
  RightToLeftRow(const RightToLeftRow&) = delete;
  RightToLeftRow& operator=(const RightToLeftRow&) = delete;
  void place(ImVec2 item_size);

 private:
  ImVec2 origin_;
  ImVec2 size_;
  float right_;
  bool centre_;
};

// Items left to right, moving to a new line when the next does not fit.
class WrapRow {
 public:
  explicit WrapRow(float width = 0.0f);
  void place(float item_width);

 private:
  float left_;
  float right_;
  bool first_ = true;
};

// A child region exactly over `rect` (screen coordinates); its clip rectangle is the
// intersection with the parent's.
class ChildRegion {
 public:
  ChildRegion(std::string_view id, ImVec2 min, ImVec2 max);
  ~ChildRegion();
  ChildRegion(const ChildRegion&) = delete;
  ChildRegion& operator=(const ChildRegion&) = delete;
};

}  // namespace quarn::ui
