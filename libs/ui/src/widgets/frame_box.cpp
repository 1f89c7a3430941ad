/*
 * Draws a frame behind content whose size is known only once it has been laid out. The constructor
 * opens a group on the upper of two draw channels; the destructor measures the group, paints fill
 * and outline on the lower channel and merges the two, so the content has to be drawn while the
 * object lives.
 */
#include "quarn/ui/widgets/frame_box.hpp"

#include <algorithm>

namespace quarn::ui {

FrameBox::FrameBox(const FrameStyle& style, float width)
    : style_(style),
      draw_list_(ImGui::GetWindowDrawList()),
      origin_(ImGui::GetCursorScreenPos()),
      width_(width),
      inner_width_(width > 0.0f ? std::max(width - 2.0f * style.margin.x, 0.0f)
                                : ImGui::GetContentRegionAvail().x - 2.0f * style.margin.x) {
  splitter_.Split(draw_list_, 2);
  splitter_.SetCurrentChannel(draw_list_, 1);
  ImGui::SetCursorScreenPos(ImVec2(origin_.x + style_.margin.x, origin_.y + style_.margin.y));
  ImGui::BeginGroup();
}

FrameBox::~FrameBox() {
  ImGui::EndGroup();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  ImVec2 max(content_max.x + style_.margin.x, content_max.y + style_.margin.y);
  // A given width fixes the right edge: an origin at 10 and a width of 200 end at 210, whatever
  // the content took.
  if (width_ > 0.0f) max.x = origin_.x + width_;
  splitter_.SetCurrentChannel(draw_list_, 0);
  if (style_.fill != 0) draw_list_->AddRectFilled(origin_, max, style_.fill, style_.rounding);
  if (style_.stroke != 0) draw_list_->AddRect(origin_, max, style_.stroke, style_.rounding, 0, style_.stroke_width);
  splitter_.Merge(draw_list_);
  // Back to the origin, so that the Dummy claims the whole frame, margins included, as one layout
  // item.
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(ImVec2(max.x - origin_.x, max.y - origin_.y));
}

}  // namespace quarn::ui
