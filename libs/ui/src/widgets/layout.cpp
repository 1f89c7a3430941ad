/*
 * Three helpers that steer ImGui's cursor: a row filled from its right edge leftwards, a row that
 * wraps, and a child window laid over a given rectangle. In both rows, place is called just before
 * the item is drawn.
 */
#include "quarn/ui/widgets/layout.hpp"

#include <string>

#include <imgui_internal.h>

namespace quarn::ui {

RightToLeftRow::RightToLeftRow(ImVec2 size, bool centre_vertically)
    : origin_(ImGui::GetCursorScreenPos()), size_(size), right_(origin_.x + size.x), centre_(centre_vertically) {}

RightToLeftRow::~RightToLeftRow() {
  // The items moved the cursor about, so the row returns to its origin and claims its full size as
  // one item.
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(size_);
}

void RightToLeftRow::place(ImVec2 item_size) {
  // With the right edge at 300, an item 50 wide and a spacing of 8, the item starts at 250 and the
  // next one ends at 242.
  const float x = right_ - item_size.x;
  const float y = centre_ ? origin_.y + (size_.y - item_size.y) * 0.5f : origin_.y;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  right_ = x - ImGui::GetStyle().ItemSpacing.x;
}

WrapRow::WrapRow(float width)
    : left_(ImGui::GetCursorScreenPos().x), right_(left_ + (width > 0.0f ? width : ImGui::GetContentRegionAvail().x)) {}

void WrapRow::place(float item_width) {
  if (first_) {
    first_ = false;
    return;
  }
  // SameLine comes first to find where the item would start, spacing included; if it would end
  // past right_, NewLine moves it to the next line.
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + item_width > right_) ImGui::NewLine();
}

ChildRegion::ChildRegion(std::string_view id, ImVec2 min, ImVec2 max) {
  ImGui::SetCursorScreenPos(min);
  ImGui::BeginChild(std::string(id).c_str(), ImVec2(max.x - min.x, max.y - min.y), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
}

// ImGui requires EndChild whatever BeginChild returned, so that result is not looked at.
ChildRegion::~ChildRegion() { ImGui::EndChild(); }

}  // namespace quarn::ui
