#pragma once
// Whether the toolkit window of that name was drawn in the last frame.

#include <imgui.h>
#include <imgui_internal.h>

namespace quarn::ui::fixtures {

inline bool window_shown(const char* id) {
  const ImGuiWindow* w = ImGui::FindWindowByName(id);
  return w != nullptr && w->Active;
}

}  // namespace quarn::ui::fixtures
