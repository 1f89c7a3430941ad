// The File, View and Help menus with their submenus. The labels are fixed texts: the
// shortcut hints stay as written whatever the keyboard map binds.
#include "quarn/ui/chrome/menus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/settings/recents.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/pane.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/panes/pane_host.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

// Logged straight after MenuItem, because the log refers to the last item submitted.
bool entry(const char* label) {
  const bool activated = ImGui::MenuItem(label);
  log_last_item(label, {}, false);
  return activated;
}

// The item flag keeps the menu open after a click, so several boxes can be switched in one visit.
// MenuItem flips value in place and returns true only on the frame of the click; the log then
// records the new state.
bool check_entry(const char* label, bool& value, std::string_view hover = {}) {
  ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
  const bool changed = ImGui::MenuItem(label, nullptr, &value);
  ImGui::PopItemFlag();
  // A string_view need not end in a null character, so the length is passed along with the
  // pointer.
  if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", int(hover.size()), hover.data());
  log_last_item(label, hover, value);
  return changed;
}

// The log call comes before the body, whose items would replace the last item. EndMenu may only
// follow a BeginMenu that returned true.
template <class Body>
void submenu(const char* label, Body&& body) {
  const bool open = ImGui::BeginMenu(label);
  log_last_item(label, {}, open);
  if (!open) return;
  body();
  ImGui::EndMenu();
}

void open_settings(ViewState& view, SettingsSection section) {
  view.dialogs.settings = true;
  view.settings_section = section;
  view.capturing_shortcut.reset();
  view.shortcut_message.reset();
}

}  // namespace

void file_menu_ui(Editor& app) {
  if (entry("New project")) request_project_action(app, {ProjectAction::New, std::nullopt});
  if (entry("Open project…    Ctrl+O")) request_project_action(app, {ProjectAction::Open, std::nullopt});
  if (entry("Import media…    Ctrl+I")) import_media_dialog(app.edit, app.media, app.jobs);
  ImGui::Separator();
  if (entry("Save              Ctrl+S")) save_project_dialog(app.edit, app.document, app.view, false);
  if (entry("Save as…")) save_project_dialog(app.edit, app.document, app.view, true);
  ImGui::Separator();
  submenu("Recent", [&] { recent_projects_menu_ui(app); });
  ImGui::Separator();
  if (entry("Settings…")) open_settings(app.view, SettingsSection::Playback);
}

// The list is loaded again on every frame the submenu is open.
void recent_projects_menu_ui(Editor& app) {
  const auto recent = core::settings::load_recent_projects();
  if (recent.empty()) {
    ImGui::TextDisabled("(none)");
    log_last_item("(none)", {}, false);
    return;
  }
  for (std::size_t i = 0; i < recent.size(); ++i) {
    const std::string name = recent[i].filename().string();
    // Two projects in different folders can share a file name, which is all the entry shows; the
    // index keeps their ImGui IDs apart. The request below carries the full path.
    ImGui::PushID(int(i));
    const bool activated = ImGui::MenuItem(name.c_str());
    log_last_item(name, {}, false);
    ImGui::PopID();
    if (activated) request_project_action(app, {ProjectAction::OpenPath, recent[i]});
  }
}

// A label's position is the preset number given to apply_layout_preset, so the labels must keep
// the order of LayoutPreset.
void layout_menu_ui(ViewState& view) {
  constexpr const char* labels[] = {"Default", "Wide Timeline", "Audio & Mix"};
  for (int i = 0; i < 3; ++i)
    if (entry(labels[i])) apply_layout_preset(view, i);
}

// The tab is looked up anew for each pane, as an earlier removal in the loop may have moved it.
// For a docked pane, place is set and shown starts true; a click turns shown false and the tab is
// removed. For a pane not docked it goes the other way and the pane is added.
void panes_menu_ui(DockLayout& dock) {
  for (const Pane pane : kAllPanes) {
    const auto place = find_tab(dock, pane);
    bool shown = place.has_value();
    const std::string label(pane_title(pane));
    if (!check_entry(label.c_str(), shown)) continue;
    if (shown && !place) {
      show_pane(pane, dock);
    } else if (!shown && place) {
      remove_tab(dock, *place);
    }
    // Reached only after a click, so the layout is not saved on frames that merely draw the menu.
    save_dock_layout(dock);
  }
}

void view_menu_ui(ViewState& view) {
  submenu("Layout", [&] { layout_menu_ui(view); });
  ImGui::Separator();
  submenu("Panes", [&] { panes_menu_ui(view.dock); });
  ImGui::Separator();
  check_entry("Safe areas", view.show_safe_areas);
  check_entry("Opacity bands", view.timeline.opacity_bands,
              "Draw each video clip's opacity as a draggable rubber band, the way audio clips draw gain");
}

void help_menu_ui(JobState& jobs, ViewState& view) {
  if (entry("About Quarn…")) view.dialogs.hub = true;
  if (entry("Keyboard shortcuts…")) open_settings(view, SettingsSection::Shortcuts);
  ImGui::Separator();
  auto& update = jobs.update;
  // Both the state and the release are needed, since the label reads the version from the release.
  // A known version 1.4.0 gives "Update to v1.4.0…" and a click just opens the dialog; otherwise
  // the click starts a check first.
  const bool known = update.state == UpdateState::Available && update.release;
  const std::string label = known ? "Update to v" + update.release->version + "…" : "Check for updates…";
  if (entry(label.c_str())) {
    if (!known) start_update_check(update);
    view.dialogs.update_dialog = true;
  }
}

}  // namespace quarn::ui
