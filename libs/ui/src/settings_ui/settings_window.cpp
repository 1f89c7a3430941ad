/*
 * Draws the content of the settings window: a column of sections on the left, the chosen page
 * under its heading and hint on the right, and a close row below. The choice lives in
 * view.settings_section. The column is drawn before the page, so a click there brings up the new
 * page in the same frame. Heading, hint and page are picked by three separate switches, and a new
 * section needs a case in each of them.
 */
#include "quarn/ui/settings_ui/settings_window.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/settings_ui/page_text.hpp"
#include "quarn/ui/settings_ui/pages.hpp"
#include "quarn/ui/settings_ui/shortcuts_page.hpp"
#include "quarn/ui/shared_widgets/dialog_widgets.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

// The group turns the entries into a single item, so the SameLine that follows in
// settings_window_ui puts the separator beside the whole column and not beside the last entry.
void section_column(ViewState& view) {
  ImGui::BeginGroup();
  // Text sits at the left edge (0) and is centred vertically (0.5) in the entry's height.
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
  for (const SettingsSection section : kSettingsSections) {
    const std::string heading(section_heading(section));
    // Taken before the click is handled, so a newly clicked entry is drawn and logged as current
    // from the next frame on.
    const bool current = section == view.settings_section;
    // Without the half-spacing pad the entry is exactly its 132 x 30 points.
    if (ImGui::Selectable(heading.c_str(), current, ImGuiSelectableFlags_NoPadWithHalfSpacing,
                          ImVec2(kSectionEntryWidth, kSectionEntryHeight)))
      choose_settings_section(view, section);
    log_last_item(heading, {}, current);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void page(Editor& app, const FrameInput& input) {
  switch (app.view.settings_section) {
    case SettingsSection::Playback: playback_page_ui(app); break;
    case SettingsSection::Window: window_page_ui(app.edit, app.view, input); break;
    case SettingsSection::Cache: cache_page_ui(app); break;
    case SettingsSection::Shortcuts: shortcuts_page_ui(app.edit, app.view, app.keymap); break;
    case SettingsSection::Updates: updates_page_ui(app.jobs, app.view); break;
    case SettingsSection::Legal: legal_page_ui(app.edit); break;
  }
}

}  // namespace

// The headings also serve as the ImGui ids of the entries in section_column, so no two sections
// may share one.
std::string_view section_heading(SettingsSection section) noexcept {
  switch (section) {
    case SettingsSection::Playback: return "Playback";
    case SettingsSection::Window: return "Window";
    case SettingsSection::Cache: return "Cache";
    case SettingsSection::Shortcuts: return "Shortcuts";
    case SettingsSection::Updates: return "Updates";
    case SettingsSection::Legal: return "Legal";
  }
  return {};
}

std::string_view section_hint(SettingsSection section) noexcept {
  switch (section) {
    case SettingsSection::Playback:
      return "How much detail the editor decodes and draws while you work. Neither affects what you export.";
    case SettingsSection::Window: return "How the main window opens, and who draws the bar across the top of it.";
    case SettingsSection::Cache:
      return "Proxies, decoded audio, indexes and filmstrips. Everything here is rebuildable, so deleting it costs "
             "time and nothing else.";
    case SettingsSection::Shortcuts: return "Every action and the keys bound to it.";
    case SettingsSection::Updates: return "Check for updates and configure update preferences.";
    case SettingsSection::Legal: return "The agreement you accepted, and where to send a notice or a data request.";
  }
  return {};
}

// A capture in progress and its message belong to the Shortcuts page, so they are dropped here and
// do not linger behind another page. This happens even when the section picked is the one already
// shown.
void choose_settings_section(ViewState& view, SettingsSection section) {
  view.settings_section = section;
  view.capturing_shortcut.reset();
  view.shortcut_message.reset();
}

bool settings_window_ui(Editor& app, const FrameInput& input) {
  // The window sizes itself to its content: a minimum from a spacer, a maximum by
  // keeping every row within it.
  ImGui::Dummy(ImVec2(kSettingsMinWidth, 0));
  // std::clamp requires the minimum to be no greater than the maximum, which the two constants
  // must keep to.
  const float width = std::clamp(ImGui::GetContentRegionAvail().x, kSettingsMinWidth, kSettingsMaxWidth);

  // The region's height is fixed, so switching between a short page and a long one does not resize
  // the window.
  ImGui::BeginChild("##settings-region", ImVec2(width, kSettingsRegionHeight), false);
  section_column(app.view);
  ImGui::SameLine(0.0f, 4.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, 8.0f);
  // A size of 0 by 0 takes the space that is left. The page is a child of its own, so a long one
  // scrolls while the section column stays in place.
  ImGui::BeginChild("##settings-page", ImVec2(0, 0), false);
  strong_text(section_heading(app.view.settings_section), 15.0f);
  ui_hint_text(section_hint(app.view.settings_section));
  ImGui::Dummy(ImVec2(0, 10));
  page(app, input);
  ImGui::EndChild();
  ImGui::EndChild();

  // The close row lies outside the region, so it stays in view however far the page is scrolled.
  return dialog_close_row();
}

}  // namespace quarn::ui
