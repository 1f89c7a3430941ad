/*
 * Provides a combo, a button and a checkbox whose text wraps to a given width, which the stock
 * ImGui ones do not do. Text is first measured by running the line splitter with a counting
 * callback, then drawn by running it again with the same width, so the reserved height matches the
 * drawn lines. The button and checkbox fall back to the stock widget when the label fits on one
 * line. The combo and the wrapped button do their own layout, hit testing and painting through
 * ImGui's internal calls, in the order size, add, behaviour, paint.
 */
#include "quarn/ui/panes/widgets/wrapping.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "widgets/finish_item.hpp"

namespace quarn::ui {
namespace {

// Calls `line(begin, end)` for each line of `text` wrapped within `width`.
template <class Line>
void for_each_line(std::string_view text, float width, Line&& line) {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const char* s = text.data();
  const char* const end = text.data() + text.size();
  // Empty text still gives one empty line, so a measured height has room for a line.
  if (s == end) return line(s, s);
  while (s < end) {
    // The wrap call takes a scale, not a size: a font built at 13 and shown at 26 gives 2. The
    // width is held at 1 or more, since a narrow layout can leave zero or less.
    const char* stop = font->CalcWordWrapPositionA(size / font->FontSize, s, end, std::max(width, 1.0f));
    // Always at least one character a line, so a word wider than the line still ends.
    if (stop == s) stop = s + 1;
    // Trailing spaces are cut from the reported line only; the scan goes on from stop, so they do
    // not count towards width or centring.
    const char* trimmed = stop;
    while (trimmed > s && trimmed[-1] == ' ') --trimmed;
    line(s, trimmed);
    // Spaces and newlines at the break belong to neither line, so the next one starts at its first
    // visible character.
    s = stop;
    while (s < end && (*s == ' ' || *s == '\n')) ++s;
  }
}

float line_width(const char* begin, const char* end) { return ImGui::CalcTextSize(begin, end).x; }

}  // namespace

WrappedSize wrapped_size(std::string_view text, float width) {
  WrappedSize out;
  for_each_line(text, width, [&](const char* b, const char* e) {
    out.width = std::max(out.width, line_width(b, e));
    ++out.lines;
  });
  return out;
}

// Returns true only when the popup is open and has begun; the caller then adds the entries and
// ends it as after ImGui::BeginCombo. On false there is nothing to end.
bool begin_wrapping_combo(std::string_view id_text, std::string_view preview, float width) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Like the toolkit's combo, a width set for the next item is this widget's to use up.
  const ImGuiNextWindowDataFlags next_window_flags = g.NextWindowData.Flags;
  // The flags are set aside before any early return, so settings meant for this popup cannot leak
  // into a later window. They are put back just before the popup begins.
  g.NextWindowData.ClearFlags();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = g.Style;
  const ImGuiID id = window->GetID(id_text.data(), id_text.data() + id_text.size());
  const float arrow = ImGui::GetFrameHeight();
  const float w = std::max(width, arrow + 1.0f);
  // With width 100, a 19 pixel arrow box and 4 pixels of padding, the text gets 100 - 19 - 8 = 73.
  const float text_room = std::max(w - arrow - 2.0f * style.FramePadding.x, 1.0f);
  const WrappedSize text = wrapped_size(preview, text_room);
  // Two lines at font size 13 with padding 3 make 2 * 13 + 6 = 32.
  const float height = std::max(text.lines, 1) * g.FontSize + 2.0f * style.FramePadding.y;
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + w, pos.y + height));
  ImGui::ItemSize(bb, style.FramePadding.y);
  if (!ImGui::ItemAdd(bb, id, &bb)) {
    log_last_item(id_text, {}, false);
    return false;
  }
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  // Seeding the hash with the combo's own id gives each combo a separate popup.
  const ImGuiID popup_id = ImHashStr("##ComboPopup", 0, id);
  bool popup_open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
  if ((pressed || g.NavActivateId == id) && !popup_open) {
    ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    // Set by hand so that the popup also begins in this call, not one frame later.
    popup_open = true;
  }

  DrawListPainter painter(window->DrawList);
  const float value_x2 = std::max(bb.Min.x, bb.Max.x - arrow);
  ImGui::RenderNavHighlight(bb, id);
  painter.fill_rect_rounded_side({bb.Min, ImVec2(value_x2, bb.Max.y)}, style.FrameRounding, RoundedSide::Left,
                                 ImGui::GetColorU32(hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg));
  painter.fill_rect_rounded_side(
      {ImVec2(value_x2, bb.Min.y), bb.Max}, style.FrameRounding, RoundedSide::Right,
      ImGui::GetColorU32((popup_open || hovered) ? ImGuiCol_ButtonHovered : ImGuiCol_Button));
  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  // The arrow box is as wide as a frame is high, font size plus twice the vertical padding, so the
  // vertical padding also centres the arrow sideways.
  ImGui::RenderArrow(window->DrawList, ImVec2(value_x2 + style.FramePadding.y, bb.Min.y + (height - g.FontSize) * 0.5f),
                     text_colour, ImGuiDir_Down, 1.0f);
  ImGui::RenderFrameBorder(bb.Min, bb.Max, style.FrameRounding);
  float y = bb.Min.y + style.FramePadding.y;
  for_each_line(preview, text_room, [&](const char* b, const char* e) {
    painter.text(ImVec2(bb.Min.x + style.FramePadding.x, y), TextAnchor::TopLeft, std::string_view(b, e), g.FontSize,
                 text_colour);
    y += g.FontSize;
  });
  // Logged before the popup begins, while the combo is still the last item.
  log_last_item(id_text, {}, false);
  if (!popup_open) return false;
  g.NextWindowData.Flags = next_window_flags;
  return ImGui::BeginComboPopup(popup_id, bb, ImGuiComboFlags_None);
}

Response wrapping_button(std::string_view label, float width, float min_height, std::string_view hover) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = g.Style;
  const float room = std::max(width - 2.0f * style.FramePadding.x, 1.0f);
  const WrappedSize text = wrapped_size(label, room);
  // min_height is a floor: two lines of 13 with padding 3 need 32, so a minimum of 40 wins.
  const float height = std::max(min_height, text.lines * g.FontSize + 2.0f * style.FramePadding.y);
  if (text.lines <= 1) {
    const bool pressed = ImGui::Button(std::string(label).c_str(), ImVec2(width, height));
    return finish_item(label, hover, false, pressed, false);
  }
  // Hashes the label as ImGui::Button does, so the button keeps its id when a change of width
  // moves it between the one-line and wrapped forms.
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
  ImGui::ItemSize(bb, style.FramePadding.y);
  bool pressed = false;
  if (ImGui::ItemAdd(bb, id)) {
    bool hovered = false, held = false;
    pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImU32 colour = ImGui::GetColorU32((held && hovered) ? ImGuiCol_ButtonActive
                                            : hovered         ? ImGuiCol_ButtonHovered
                                                              : ImGuiCol_Button);
    ImGui::RenderNavHighlight(bb, id);
    ImGui::RenderFrame(bb.Min, bb.Max, colour, true, style.FrameRounding);
    // Centres the block of lines: height 40 with two lines of 13 starts 7 pixels down.
    float y = bb.Min.y + (height - text.lines * g.FontSize) * 0.5f;
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    DrawListPainter painter(window->DrawList);
    for_each_line(label, room, [&](const char* b, const char* e) {
      const float x = bb.Min.x + std::max(0.0f, (width - line_width(b, e)) * 0.5f);
      painter.text(ImVec2(x, y), TextAnchor::TopLeft, std::string_view(b, e), g.FontSize, text_colour);
      y += g.FontSize;
    });
  }
  return finish_item(label, hover, false, pressed, false);
}

Response wrapping_checkbox(std::string_view label, bool& value, float width, std::string_view hover) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float box = ImGui::GetFrameHeight();
  const std::string text(label);
  // Box, gap and label must fit together: 19 + 4 + 80 needs a width of at least 103.
  if (box + style.ItemInnerSpacing.x + ImGui::CalcTextSize(text.c_str()).x <= width) {
    const bool pressed = ImGui::Checkbox(text.c_str(), &value);
    return finish_item(label, hover, value, pressed, pressed);
  }
  // The box alone takes the click; its label wraps beside it.
  ImGui::BeginGroup();
  // The "##" prefix hides the text from the checkbox but keeps it in the id.
  const bool pressed = ImGui::Checkbox(("##" + text).c_str(), &value);
  // Called before the label is drawn, while the box is still the last item. The checkbox has
  // already flipped value, so the new state is passed on.
  Response r = finish_item(label, hover, value, pressed, pressed);
  ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
  const float room = std::max(width - box - style.ItemInnerSpacing.x, 1.0f);
  // The wrap position is measured in window coordinates, not from the cursor, so the cursor's x is
  // added to the room.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + room);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  return r;
}

}  // namespace quarn::ui
