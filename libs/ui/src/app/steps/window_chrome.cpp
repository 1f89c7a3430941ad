// The window's furniture around the frame loop: drops, the close request, dialogs,
// panels and the dock. Until the title bar and dialogs are built, the frame
// draws the dock over the whole window, a close goes through, and drops are imported.
#include <imgui.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/operations.hpp"
#include "quarn/ui/dock/dock_ui.hpp"

namespace quarn::ui {

void poll_file_drops(App& app, const FrameInput& input) {
  app.view.files_hovering = false;
  if (input.dropped_files.empty()) return;
  std::vector<std::filesystem::path> paths;
  for (const auto& d : input.dropped_files) paths.push_back(d.path);
  handle_file_drop(app, paths, input.dropped_files.back().pointer);
}

void handle_close_request(App& app, const FrameInput& input) { (void)app, (void)input; }

void show_modal_dialogs(App& app, const FrameInput& input) { (void)app, (void)input; }

void draw_window_panels(App& app, const FrameInput& input) { (void)app, (void)input; }

void draw_dock(App& app, const FrameInput& input) {
  (void)input;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::Begin("##quarn-main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::End();
  dock_ui(app);
}

}  // namespace quarn::ui
