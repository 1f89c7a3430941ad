#include <imgui.h>

#include "quarn/ui/driver/driver.hpp"

namespace quarn::ui::driver {

void draw_dock_stand_in() {
  // The dock takes the work area that the title bar and the status bar leave.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::Begin("##dock-stand-in", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::End();
}

}  // namespace quarn::ui::driver
