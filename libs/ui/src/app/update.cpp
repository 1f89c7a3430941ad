// The per-frame update of the application object.
#include <imgui.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/dock/presets.hpp"

namespace quarn::ui {

Repaint App::update(const FrameInput& input) {
  (void)input;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::Begin("##quarn-main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::End();
  dock_ui(*this);
  apply_dock_requests(*this);
  return Repaint::none();
}

}  // namespace quarn::ui
