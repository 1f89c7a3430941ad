// The window's furniture around the frame loop: drops, the close request, the panels
// and the dock. The dialogs are in chrome/modal_dialogs.cpp.
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/log/log.hpp"
#include "quarn/platform/window.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/close_request.hpp"
#include "quarn/ui/app/file_drop.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/job_row.hpp"
#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/panes/pane_host.hpp"
#include "quarn/ui/project/actions.hpp"

namespace quarn::ui {

void poll_file_drops(Editor& app, const FrameInput& input) {
  // SDL tells of a drop only when it lands, so nothing hovers and no hint is shown.
  app.view.files_hovering = false;
  app.view.drop_hint.reset();
  if (input.dropped_files.empty()) return;
  std::vector<std::filesystem::path> paths;
  for (const auto& d : input.dropped_files)
    if (!d.path.empty()) paths.push_back(d.path);
  handle_file_drop(app, paths, input.dropped_files.back().pointer);
}

void handle_close_request(Editor& app, const FrameInput& input) {
  handle_close_request(app, input, platform::termination_requested());
}

void handle_close_request(Editor& app, const FrameInput& input, bool terminating) {
  if (!input.close_requested) return;
  save_dock_layout(app.view.dock);
  save_session_state(app.edit, app.document, app.view);
  if (!app.edit.dirty || app.document.quit_confirmed) return;
  if (terminating) {
    // A termination signal waits for no answer (a SIGKILL follows it), so the work
    // goes where the next start offers it back.
    if (!write_recovery_snapshot(app.edit, app.document))
      log::error("quarn_ui::app::recovery", "Ending on a termination signal: the unsaved changes could not be kept");
    return;
  }
  app.view.dialogs.unsaved_changes = true;
  if (input.commands) input.commands->push(WindowCommand::cancel_close);
}

void draw_window_panels(Editor& app, const FrameInput& input, LogoTextures* logos) {
  const TitleInfo info = title_info(app.document.project_path, app.edit.dirty);
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  if (ImGui::BeginViewportSideBar("titlebar", viewport, ImGuiDir_Up, kTitlebarHeight, flags)) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    draw_titlebar_row(app, info, {{pos.x + 6.0f, pos.y}, {pos.x + size.x, pos.y + size.y}}, input, logos);
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  const TitlebarMode mode =
      app.view.titlebar == ViewState::TitlebarMode::Custom ? TitlebarMode::Custom : TitlebarMode::Native;
  window_resize_grips(mode, input.window, input);
  // No vertical padding: the row of bars is exactly one frame high, as is the panel.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 0.0f));
  if (ImGui::BeginViewportSideBar("status", viewport, ImGuiDir_Down, ImGui::GetFrameHeight(), flags)) {
    show_job_progress(app.edit, app.view, app.jobs);
  }
  ImGui::End();
  ImGui::PopStyleVar();
}

void draw_dock(App& app, const FrameInput& input) {
  (void)input;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  // No background: the shell clears the window to this colour, and on a software
  // rasterizer every full-window fill costs a noticeable share of the frame.
  ImGui::Begin("##quarn-main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground);
  ImGui::End();
  if (app.view.dock_stand_in)
    app.view.dock_stand_in();
  else
    dock_ui(app);
  raise_resize_grips();
}

}  // namespace quarn::ui
