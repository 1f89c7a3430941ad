#pragma once
// A toolkit context of the tests' own that can run frames without a window: a display
// of the given size and its font atlas built.
#include <imgui.h>

namespace quarn::ui::fixtures {

inline ImGuiContext* toolkit_context(ImVec2 display) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  return context;
}

}  // namespace quarn::ui::fixtures
