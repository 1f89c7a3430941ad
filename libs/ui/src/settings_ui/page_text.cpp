#include "quarn/ui/settings_ui/page_text.hpp"

#include <algorithm>

#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

// Draws with the face rasterised at `size`, so small text keeps its thin stems.
template <class Draw>
void at_size(FontFace face, float size, Draw&& draw) {
  ImFont* f = font(face, size);
  if (f) ImGui::PushFont(f);
  draw();
  if (f) ImGui::PopFont();
}

}  // namespace

void ui_hint_text(std::string_view text) {
  // The wrap position is local to the window: a column narrower than the minimum
  // still runs the text that wide.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, kHintMinWrap);
  at_size(FontFace::proportional, kHintSize, [&] {
    ImGui::PushStyleColor(ImGuiCol_Text, kHintColour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  });
  log_last_item(text, {}, false);
}

void ui_settings_label(std::string text) { ui_hint_text(text); }

void strong_text(std::string_view text, float size) {
  at_size(FontFace::bold, size, [&] { ImGui::TextUnformatted(text.data(), text.data() + text.size()); });
  log_last_item(text, {}, false);
}

void small_coloured_text(std::string_view text, ImU32 colour) {
  at_size(FontFace::proportional, kHintSize, [&] {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
  });
  log_last_item(text, {}, false);
}

bool begin_settings_grid(const char* id, float row_spacing, int columns) {
  // Cell padding is applied on both sides of a cell: half the spacing each.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, row_spacing * 0.5f));
  const bool open = ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit);
  ImGui::PopStyleVar();
  // A page's grid gives its controls and hints the rest of the page's width.
  if (open && columns == 2) {
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
  }
  return open;
}

void settings_grid_row(std::string_view name) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name.data(), name.data() + name.size());
  log_last_item(name, {}, false);
  ImGui::TableNextColumn();
}

void end_settings_grid() { ImGui::EndTable(); }

}  // namespace quarn::ui
