/*
 * Wraps ImGui's buttons, check box, number fields, text fields and plain text so that they take
 * string views and return a Response. Each wrapper submits its item and then ends in finish_item,
 * which has to follow directly because it reads ImGui's last item. Number widgets edit a clamped
 * copy and write it back on a change, while text fields edit the caller's string in place.
 */
#include "quarn/ui/widgets/widgets.hpp"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "widgets/finish_item.hpp"

namespace quarn::ui {
namespace {

// ImGui wants NUL-terminated labels.
struct CText {
  // Copies the view to gain the NUL. A temporary CText lives until the end of the full expression
  // it is made in, so its c_str() stays valid for the whole ImGui call.
  explicit CText(std::string_view s) : text(s) {}
  const char* c_str() const { return text.c_str(); }
  std::string text;
};

void set_width(float width) {
  // Zero or less leaves ImGui's own width in force; a width set here counts for the next item
  // only.
  if (width > 0.0f) ImGui::SetNextItemWidth(width);
}

}  // namespace

Response button(std::string_view label, ImVec2 size, std::string_view hover, bool selected) {
  // A selected button borrows the Header colours for its three states. The three pushes are
  // matched by PopStyleColor(3) under the same condition, which keeps the style stack balanced.
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_Header));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive));
  }
  const bool pressed = ImGui::Button(CText(label).c_str(), size);
  if (selected) ImGui::PopStyleColor(3);
  return finish_item(label, hover, selected, pressed, false);
}

Response small_button(std::string_view label, std::string_view hover) {
  const bool pressed = ImGui::SmallButton(CText(label).c_str());
  return finish_item(label, hover, false, pressed, false);
}

Response sense_rect(std::string_view id, ImVec2 size, std::string_view hover, bool selected) {
  // InvisibleButton draws nothing but reacts like a button, so the caller paints the area itself.
  // ImGui asserts that neither side of the size is zero.
  const bool pressed = ImGui::InvisibleButton(CText(id).c_str(), size);
  return finish_item(id, hover, selected, pressed, false);
}

Response checkbox(std::string_view label, bool& value, std::string_view hover) {
  const bool pressed = ImGui::Checkbox(CText(label).c_str(), &value);
  // ImGui has already flipped value here, so the item is logged with its new state. A press is
  // also a change, hence pressed twice.
  return finish_item(label, hover, value, pressed, pressed);
}

Response drag_float(std::string_view label, float& value, float speed, float min, float max, const char* format,
                    float width, std::string_view hover) {
  // The widget edits a clamped copy, so merely showing an out-of-range value never
  // changes the document.
  float shown = std::clamp(value, min, max);
  set_width(width);
  // AlwaysClamp also holds a number typed in after Ctrl+click to the range.
  const bool changed =
      ImGui::DragFloat(CText(label).c_str(), &shown, speed, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  if (changed) value = shown;
  return finish_item(label, hover, false, false, changed);
}

Response slider_float(std::string_view label, float& value, float min, float max, const char* format, float width,
                      std::string_view hover) {
  // With a range of 0 to 10, a value of 15 is shown as 10 and stays 15 until the slider is moved.
  float shown = std::clamp(value, min, max);
  set_width(width);
  const bool changed = ImGui::SliderFloat(CText(label).c_str(), &shown, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  // A click that lands on the shown value changes nothing.
  const bool really = changed && shown != value;
  if (really) value = shown;
  return finish_item(label, hover, false, false, really);
}

namespace {
// Lets ImGui resize the std::string that the text fields pass as UserData. BufTextLen is the new
// length without the NUL, so size() stays in step with the text. The resize may move the storage,
// so Buf must be pointed at it again, or ImGui would go on writing to the old buffer.
int resize_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}
}  // namespace

Response text_input(std::string_view label, std::string& value, std::string_view hover, ImGuiInputTextFlags flags) {
  // ImGui writes through the buffer and asks for a bigger one through the callback;
  // std::string keeps its NUL past size(), so capacity()+1 bytes are usable.
  const bool changed = ImGui::InputText(CText(label).c_str(), value.data(), value.capacity() + 1,
                                        flags | ImGuiInputTextFlags_CallbackResize, resize_string, &value);
  return finish_item(label, hover, false, false, changed);
}

Response text_input_with_hint(std::string_view label, std::string_view hint, std::string& value, float width,
                              ImGuiInputTextFlags flags) {
  set_width(width);
  // The hint shows only while value is empty; the buffer and the resize callback work as in
  // text_input.
  const bool changed =
      ImGui::InputTextWithHint(CText(label).c_str(), CText(hint).c_str(), value.data(), value.capacity() + 1,
                               flags | ImGuiInputTextFlags_CallbackResize, resize_string, &value);
  return finish_item(label, {}, false, false, changed);
}

Response text(std::string_view t, float size, bool weak) {
  // A positive size picks the nearest loaded size of the current face and still draws at the size
  // asked for: with 12.5 and 14 as the nearest sizes, 13 uses the 12.5 font scaled to 13. Zero or
  // less keeps ImGui's current font and size.
  ImFont* font = size > 0.0f ? font_at_size(ImGui::GetFont(), size) : ImGui::GetFont();
  const float px = size > 0.0f ? size : ImGui::GetFontSize();
  // Explicit end pointers mean that t needs no NUL and that a ## in it is drawn as written, though
  // the log still cuts the label there. FLT_MAX and 0 switch off the width limit and wrapping.
  const ImVec2 extent = font->CalcTextSizeA(px, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
  ImGui::ItemSize(extent);
  // ItemSize has already advanced the cursor, so text that is clipped away skips the drawing but
  // still takes up its space. The id of 0 means that plain text never becomes the active item.
  if (ImGui::ItemAdd(bb, 0)) {
    const ImU32 colour = ImGui::GetColorU32(weak ? ImGuiCol_TextDisabled : ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(font, px, pos, colour, t.data(), t.data() + t.size());
  }
  return finish_item(t, {}, false, false, false);
}

}  // namespace quarn::ui
