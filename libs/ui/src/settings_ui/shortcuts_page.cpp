/*
 * Draws the Shortcuts page: the search and category bar, banners for a capture in progress and for
 * an error, the grouped list and the reset button. Search text, category, capture and message live
 * in ViewState between frames. The rows are built after the bar is drawn, so a new filter takes
 * effect in the same frame. Buttons in the list only fill in a ShortcutPageRequests, which is
 * carried out once the page is drawn, so the keymap does not change while its rows are in use.
 */
#include "quarn/ui/settings_ui/shortcuts_page.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/settings_ui/shortcut_cells.hpp"
#include "quarn/ui/settings_ui/shortcut_rows.hpp"
#include "quarn/ui/shared_widgets/small_widgets.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/frame_box.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "settings_ui/shortcut_categories.hpp"

namespace quarn::ui {
namespace {

// Width kept free at the right of a row for its buttons. Being fixed, it makes the bindings of all
// rows end at the same place, whether or not a reset button is shown.
constexpr float kButtonArea = 86.0f;
constexpr float kMinRowHeight = 26.0f;
void gap(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

void styled_text(std::string_view t, FontFace face, float size, ImU32 colour) {
  ImFont* f = font(face, size);
  if (f != nullptr) ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  ImGui::PopStyleColor();
  if (f != nullptr) ImGui::PopFont();
  log_last_item(t, {}, false);
}

// A category toggle; the item log also names it "shortcut_category.{label}", apart
// from the section headings of the same names.
bool category_toggle(std::string_view label, bool selected) {
  const std::string id(label);
  const ImVec2 size = ImGui::CalcTextSize(id.c_str());
  // The Selectable gets the width of its text; with a width of 0 it would fill the rest of the
  // line and leave no room for the next toggle.
  const bool clicked = ImGui::Selectable(id.c_str(), selected, 0, ImVec2(size.x, 0.0f));
  log_last_item(label, {}, selected);
  log_last_item(fmt::format("shortcut_category.{}", label), {}, selected);
  return clicked;
}

// Predicts how wide a button will be before it is drawn, so that it can be placed from the right
// edge: a label of 40 points with a padding of 4 gives 48.
float button_width(std::string_view label) {
  return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void top_bar(ViewState& view) {
  styled_text("Search:", FontFace::bold, kBodyTextSize, ImGui::GetColorU32(ImGuiCol_Text));
  ImGui::SameLine();
  text_input_with_hint("##shortcut-search", "Filter by action or key...", view.shortcut_search, 180.0f);
  log_last_item("shortcut_search", {}, false);
  // The clear button appears only while there is text to clear.
  if (!view.shortcut_search.empty()) {
    ImGui::SameLine();
    if (icon_button_sized(Icon::Close, 20.0f, 18.0f, "Clear search", false).clicked) view.shortcut_search.clear();
  }
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, 8.0f);
  // An empty optional stands for "All", so that toggle is lit when no category is chosen.
  auto& chosen = view.shortcut_category;
  if (category_toggle("All", !chosen)) chosen.reset();
  for (const core::ShortcutCategory c : kShortcutCategories) {
    ImGui::SameLine();
    const bool selected = chosen == c;
    if (category_toggle(core::category_name(c), selected)) {
      // Clicking the lit category turns it off and returns to "All".
      if (selected) {
        chosen.reset();
      } else {
        chosen = c;
      }
    }
  }
}

// One row of text with a button at the right end, in a banner frame.
template <class Button>
void banner(ImU32 fill, ImU32 stroke, ImU32 text_colour, std::string_view message, float button_w, Button&& button) {
  FrameBox box({fill, stroke, 1.0f, 4.0f, ImVec2(10.0f, 6.0f)}, ImGui::GetContentRegionAvail().x);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::PushStyleColor(ImGuiCol_Text, text_colour);
  ImGui::PushTextWrapPos(start.x + box.inner_width() - button_w - ImGui::GetStyle().ItemSpacing.x);
  ImGui::TextUnformatted(message.data(), message.data() + message.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  log_last_item(message, {}, false);
  ImGui::SameLine();
  // The button is placed from the box's right inner edge and level with the top of the message,
  // however tall the message is.
  ImGui::SetCursorScreenPos(ImVec2(start.x + box.inner_width() - button_w, start.y));
  button();
}

// Draws one row by placing its parts at absolute positions measured from the row's top left
// corner, and records clicks in `requests` without acting on them.
void row_ui(const ShortcutRow& row, ShortcutPageRequests& requests) {
  // A fill of 0 is fully transparent. The capture colour takes precedence over the stripe, which
  // tints odd rows by about 2% white.
  ImU32 fill = 0;
  if (row.capturing) {
    fill = IM_COL32(255, 180, 50, 35);
  } else if (row.stripe % 2 == 1) {
    fill = IM_COL32(255, 255, 255, 6);
  }
  // The buttons have the same labels in every row, so the action goes into the id to tell them
  // apart.
  ImGui::PushID(static_cast<int>(row.action));
  {
    FrameBox box({fill, 0, 1.0f, 3.0f, ImVec2(6.0f, 4.0f)}, ImGui::GetContentRegionAvail().x);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = box.inner_width();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    shortcut_label_cell(row.action);
    // The last item is still the group from shortcut_label_cell, so its height must be read before
    // anything else is drawn.
    const float height = std::max(kMinRowHeight, ImGui::GetItemRectSize().y);
    // Centres a part of height h in the row: in a row of 26 points, a part of 18 starts 4 points
    // down.
    const auto place = [&](float x, float h) { ImGui::SetCursorScreenPos(ImVec2(x, start.y + (height - h) * 0.5f)); };

    // From the right edge leftwards: the main button, the reset button, the binding.
    const float button_h = ImGui::GetFrameHeight();
    // x is the left edge of the part placed last and moves left with each button.
    float x = start.x + width;
    const std::string_view main = row.capturing ? "Cancel" : "Rebind";
    x -= button_width(main);
    place(x, button_h);
    // Every row has these buttons: the item log also names them after the row.
    const std::string_view name = core::display_name(row.action);
    // The request carries the action to rebind, or an empty optional when the button was Cancel.
    if (button(main).clicked) {
      requests.capture = row.capturing ? std::optional<core::ShortcutAction>{} : row.action;
    }
    log_last_item(fmt::format("{}.{}", name, row.capturing ? "cancel" : "rebind"), {}, false);
    // The reset button is left out during a capture and when the bindings already equal the
    // factory ones.
    if (!row.capturing && row.modified) {
      x -= spacing + 20.0f;
      place(x, 18.0f);
      if (icon_button("Reset this shortcut to default")) requests.restore = row.action;
      log_last_item(fmt::format("{}.reset", name), {}, false);
    }
    const ImVec2 cell = binding_cell_size(row);
    // Measured from the fixed button area and not from x. In a row 500 wide with a spacing of 8, a
    // cell of 60 starts at 500 - 86 - 8 - 60 = 346.
    place(start.x + width - kButtonArea - spacing - cell.x, cell.y);
    binding_cell(row);

    // The absolute placement leaves the cursor wherever the last part ended. Going back to the
    // start and reserving the full width and height gives the row its real extent.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, height));
  }
  ImGui::PopID();
}

void list_ui(const ShortcutEditorRows& rows, ShortcutPageRequests& requests) {
  for (const ShortcutSection& section : rows.sections) {
    gap(8.0f);
    styled_text(core::category_name(section.category), FontFace::bold, 13.0f, IM_COL32(140, 185, 215, 255));
    ImGui::Separator();
    gap(2.0f);
    for (const ShortcutRow& row : section.rows) row_ui(row, requests);
  }
  // Reached when the filter leaves no section at all.
  if (rows.empty()) {
    gap(20.0f);
    no_shortcut_match_label();
  }
}

}  // namespace

void shortcuts_page_ui(core::EditorState& edit, ViewState& view, core::Keymap& keymap) {
  ImGui::PushID("shortcuts-page");
  top_bar(view);
  gap(6.0f);

  if (view.capturing_shortcut) {
    // The prompt is built as a string of its own before the banner, whose button is handed the
    // capture state it names.
    const std::string prompt =
        fmt::format("Press key combination for: {}", core::display_name(*view.capturing_shortcut));
    banner(IM_COL32(255, 180, 50, 30), IM_COL32(230, 170, 50, 255), IM_COL32(255, 215, 120, 255), prompt,
           ImGui::CalcTextSize("Cancel (Esc)").x + 2.0f * ImGui::GetStyle().FramePadding.x,
           [&] { cancel_capture_button(view.capturing_shortcut); });
    gap(6.0f);
  }
  if (view.shortcut_message) {
    // The button only sets this flag; the message is reset after the banner has finished drawing.
    bool dismissed = false;
    const std::string message = *view.shortcut_message;
    banner(IM_COL32(220, 60, 50, 30), IM_COL32(220, 60, 50, 255), IM_COL32(255, 140, 130, 255), message, 20.0f,
           [&] { dismiss_error_button(dismissed); });
    if (dismissed) view.shortcut_message.reset();
    gap(6.0f);
  }

  const core::Keymap factory = core::default_keymap();
  const ShortcutEditorRows rows = shortcut_editor_rows(
      keymap, view.shortcut_category, shortcut_filter_text(view.shortcut_search), view.capturing_shortcut, factory);
  ShortcutPageRequests requests;

  // The list is as tall as it was last frame, up to the cap: the height of its rows
  // is known only once they are drawn.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The key and the storage are fetched before BeginChild so that both belong to the enclosing
  // window; inside the child, the same calls would refer to the child's own.
  const ImGuiID height_key = ImGui::GetID("shortcut-list-height");
  // With nothing stored yet, the first frame uses the cap.
  const float height = std::min(storage->GetFloat(height_key, kShortcutListMaxHeight), kShortcutListMaxHeight);
  ImGui::BeginChild("shortcut-list",
                    ImVec2(std::max(ImGui::GetContentRegionAvail().x, kShortcutsPageMinWidth), height));
  list_ui(rows, requests);
  // Once the last row is drawn, the cursor's position in the child is the height of the content,
  // wherever it is scrolled to; the bottom padding is added to that. The list therefore follows a
  // change of filter one frame later.
  storage->SetFloat(height_key, ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y);
  ImGui::EndChild();

  gap(14.0f);
  ImGui::Separator();
  gap(10.0f);
  requests.reset_all =
      button("Reset to Defaults", ImVec2(0, 0), "Restore all shortcut bindings to factory defaults").clicked;

  // Runs after the last use of `rows`, so a changed binding shows up in the next frame.
  carry_out_shortcut_requests(edit, view, keymap, requests);
  ImGui::PopID();
}

}  // namespace quarn::ui
