// The left part of the title bar row: the wordmark that opens the Hub, the three
// menus, Undo and Redo, and the update offer.
#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/menus.hpp"
#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

constexpr ImU32 kAccent = IM_COL32(16, 185, 129, 255);

template <class Body>
void menu(const char* label, Body&& body) {
  const bool open = ImGui::BeginMenu(label);
  log_last_item(label, {}, open);
  if (!open) return;
  body();
  ImGui::EndMenu();
}

bool enabled_button(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label);
  log_last_item(label, {}, false);
  ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

ScreenRect main_menu_bar(Editor& app, ScreenRect area, LogoTextures* logos) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  // The child takes the width its contents took last frame, so that it does not cover
  // the drag area beside it.
  float& last_width = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("##main-menu-bar-width"), 0.0f);
  const float avail = std::max(area.max.x - area.min.x, 1.0f);
  const ImVec2 size(last_width > 0.0f ? std::min(last_width, avail) : avail, std::max(area.max.y - area.min.y, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("##main-menu-bar", size, false, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleColor();
  float used = area.min.x;
  if (ImGui::BeginMenuBar()) {
    if (wordmark_button(logos).clicked) app.view.dialogs.hub = true;
    ImGui::Separator();
    menu("File", [&] { file_menu_ui(app); });
    menu("View", [&] { view_menu_ui(app.view); });
    menu("Help", [&] { help_menu_ui(app.jobs, app.view); });
    ImGui::Separator();
    const auto& history = app.edit.history;
    if (enabled_button("Undo", history.can_undo())) undo(app.edit);
    if (enabled_button("Redo", history.can_redo())) redo(app.edit);
    auto& update = app.jobs.update;
    if (update.state == UpdateState::Available && update.release) {
      ImGui::Separator();
      const std::string label = "Update to v" + update.release->version;
      ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
      const bool clicked = ImGui::Button(label.c_str());
      ImGui::PopStyleColor();
      log_last_item(label, {}, false);
      if (clicked) app.view.dialogs.update_dialog = true;
    }
    used = ImGui::GetItemRectMax().x;
    ImGui::EndMenuBar();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  last_width = used - area.min.x + 1.0f;
  // Contents wider than the area reach past it, which leaves no room to drag.
  return {{area.min.x, area.min.y}, {used, area.max.y}};
}

}  // namespace quarn::ui
