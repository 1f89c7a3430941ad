/*
 * Draws small controls that report clicks through a return value or a reference, leaving what
 * follows to the caller; two of the functions only draw text.
 */
#include "quarn/ui/shared_widgets/small_widgets.hpp"

#include <string>

#include <imgui.h>

#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

bool preset_row(std::span<const Preset> presets, std::array<std::uint32_t, 2>& current) {
  bool changed = false;
  const std::size_t n = std::min(presets.size(), kMaxPresets);
  for (std::size_t i = 0; i < n; ++i) {
    const Preset& p = presets[i];
    // An empty label marks the end of the list, so presets after it are not shown.
    if (p.label.empty()) break;
    if (i > 0) ImGui::SameLine();
    const bool selected = p.pair == current;
    // The index keeps two presets with one label apart.
    const std::string label = std::string(p.label) + "##preset" + std::to_string(i);
    // Clicking the preset already in force reports no change.
    if (button(label, ImVec2(0, 0), {}, selected).clicked && !selected) {
      current = p.pair;
      changed = true;
    }
  }
  return changed;
}

void action_label(core::ShortcutAction action) {
  text(core::display_name(action), 12.5f, false);
  text(core::description(action), 10.0f, true);
}

void dismiss_error_button(bool& dismissed) {
  // Only ever sets the flag; clearing it is left to the caller.
  if (icon_button_sized(Icon::Close, 20.0f, 18.0f, "Dismiss error", false).clicked) dismissed = true;
}

bool cancel_capture_clicked() { return small_button("Cancel (Esc)").clicked; }

void no_preview_label() { text("No preview. Launch with a media file path.", 0.0f, true); }

}  // namespace quarn::ui
