// The modal dialogs of each frame, in their fixed order over a dark backdrop; a later
// one is drawn above the earlier ones.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/chrome/hub_action.hpp"
#include "quarn/ui/chrome/performance_window.hpp"
#include "quarn/ui/chrome/shortcut_capture.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/shared_widgets/dialog_widgets.hpp"
#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::ui {
namespace {

constexpr std::string_view kBackdropPrefix = "##backdrop-";
// The floating Performance window among them: the dock's host would cover it too.
constexpr std::array<std::string_view, 8> kModalIds = {"unsaved-changes", "disarm-keyframes", "discard-changes",
                                                       "settings",        "Performance",      "update-dialog",
                                                       "about-quarn",     "recover"};

// Windows are recognised by name, so an id passed to modal must also stand in kModalIds. If it
// were missing, raise_modal_dialogs would lift only the backdrop, which matches by prefix, and so
// cover its own dialog.
bool is_modal_window(const ImGuiWindow& w) {
  const std::string_view name = w.Name;
  return name.starts_with(kBackdropPrefix) || std::ranges::find(kModalIds, name) != kModalIds.end();
}

// Popups and tooltips (a dialog's combo lists, its hover texts) stay above the
// dialogs, which are raised every frame and would otherwise cover them and take
// their clicks.
void raise_popups_and_tooltips() {
  // Collected before anything is raised, because BringWindowToDisplayFront reorders the window
  // list being walked. A popup that was opened but not yet begun has no window and is skipped.
  std::vector<ImGuiWindow*> shown;
  for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
    if (popup.Window != nullptr && (popup.Window->Flags & ImGuiWindowFlags_ChildWindow) == 0)
      shown.push_back(popup.Window);
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Active || w->WasActive) && (w->Flags & ImGuiWindowFlags_Tooltip) != 0) shown.push_back(w);
  // Raised in the order collected, so tooltips end up above popups.
  for (ImGuiWindow* w : shown) ImGui::BringWindowToDisplayFront(w);
}

// Key repeats are ignored, so holding Escape does not go on to close a dialog that opens later.
bool escape_pressed(const FrameInput& input) {
  for (const auto& e : input.keys.events)
    if (e.pressed && !e.repeat && e.key == core::Key::Escape) return true;
  return false;
}

// Draws the backdrop and the centred window `id` with `body` inside; true when the
// backdrop took a primary click, which only happens while no window above it is hovered.
template <class Body>
bool modal(const char* id, Body&& body) {
  // The stacking is built anew on each call: backdrop to the front, then the dialog, then popups
  // and tooltips. Changing that order would put the backdrop over the dialog or the dialog over
  // its own combo lists.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, kBackdropAlpha));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin((std::string(kBackdropPrefix) + id).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  const bool backdrop_clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  // The pivot of one half places the window's middle on the viewport's middle, for example at
  // (640, 360) in a viewport of 1280 by 720 at the origin. It is set every frame because the
  // window resizes itself to its contents.
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kDialogPadding, kDialogPadding));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  raise_popups_and_tooltips();
  // Focus is taken only on the first frame; taking it every frame would pull it away from popups
  // the body opens.
  if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
  // Begin has already used these values, so they are popped before the body, whose own child
  // windows and popups then get the normal style.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  body();
  ImGui::End();
  return backdrop_clicked;
}

// A capture must not outlive the dialog, or show_modal_dialogs would keep passing keys to
// capture_rebinding.
void close_settings(ViewState& view) {
  view.dialogs.settings = false;
  view.capturing_shortcut.reset();
  view.shortcut_message.reset();
}

}  // namespace

// Does nothing before an ImGui context exists. The active dialogs are gathered in their present
// back-to-front order and raised in that order, so each stays above its own backdrop and later
// dialogs stay above earlier ones.
void raise_modal_dialogs() {
  if (GImGui == nullptr) return;
  std::vector<ImGuiWindow*> shown;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && is_modal_window(*w)) shown.push_back(w);
  for (ImGuiWindow* w : shown) ImGui::BringWindowToDisplayFront(w);
  raise_popups_and_tooltips();
}

void show_modal_dialogs(Editor& app, const FrameInput& input, LogoTextures* logos) {
  // Read once for the whole frame, so the same press counts for every dialog below that heeds it.
  const bool escape = escape_pressed(input);
  auto& dialogs = app.view.dialogs;

  // The result of modal is dropped here and in the next two dialogs: a click on the backdrop does
  // not dismiss them, but Escape does.
  if (dialogs.unsaved_changes) {
    modal("unsaved-changes",
          [&] { unsaved_changes_dialog_ui("Unsaved changes", app.edit, app.document, app.view, input); });
    if (escape) dialogs.unsaved_changes = false;
  }

  if (app.view.disarm_request) {
    // A copy: the body clears the pending request before it acts on it.
    const KeyframeRequest request = *app.view.disarm_request;
    modal("disarm-keyframes", [&] { disarm_keyframes_dialog_ui("Stop animating?", request, app.edit, app.view); });
    if (escape) clear_keyframe_request(app.view);
  }

  if (app.view.pending_action) {
    // Copied so that the body can reset the pending action through app without losing the value it
    // was given.
    const PendingProjectAction action = *app.view.pending_action;
    modal("discard-changes", [&] { discard_changes_dialog_ui("Unsaved changes", action, app); });
    if (escape) {
      app.view.pending_action.reset();
      dialogs.discard_changes = false;
    }
  }

  if (dialogs.settings) {
    bool close = false;
    // The body sets close while modal runs. A compound assignment evaluates its right side first,
    // so that result is kept and joined with the backdrop click.
    close |= modal("settings", [&] { close |= settings_dialog_ui("Settings", app, input); });
    // While a shortcut is being captured, Escape belongs to the capture and leaves the dialog
    // open.
    if (close || (escape && !app.view.capturing_shortcut)) close_settings(app.view);
  }

  performance_window(app);

  if (dialogs.update_dialog) {
    bool close = false;
    close |= modal("update-dialog", [&] { close |= update_dialog_ui("Update Quarn", app.edit, app.jobs); });
    if (close || escape) dialogs.update_dialog = false;
  }

  if (dialogs.hub) {
    bool close = false;
    std::optional<HubAction> picked;
    close |= modal("about-quarn", [&] { close |= hub_dialog_ui("Quarn Hub", app, picked, logos); });
    // Acted on only after modal has ended the Hub's window, so the action does not run in the
    // middle of drawing it.
    if (picked) run_hub_action(app, *picked);
    if (close || escape) dialogs.hub = false;
  }

  // Placed after the settings block, so a capture that close_settings has just dropped receives no
  // keys.
  if (app.view.capturing_shortcut) {
    capture_rebinding(app.edit, app.view, app.keymap, input.keys);
  }

  // One snapshot is offered at a time, and neither Escape nor the backdrop dismisses it. The front
  // entry is copied because the body receives app and may remove it from the list.
  if (!app.jobs.recoverable.empty()) {
    const RecoverableSnapshot first = app.jobs.recoverable.front();
    modal("recover", [&] { recover_dialog_ui("Recover unsaved work", first, app); });
  }
}

}  // namespace quarn::ui
