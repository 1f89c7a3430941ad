#pragma once
// Small widgets shared by the dialogs, the shortcut page and the panes: the preset
// row, the action title cell, the shortcut page's two buttons and the empty-preview
// label.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/core/input/shortcuts.hpp"

namespace quarn::ui {

struct Preset {
  std::string_view label;
  std::array<std::uint32_t, 2> pair{};
};
inline constexpr std::size_t kMaxPresets = 8;

// One button per preset (up to 8, ending at the first without a label), selected when
// its pair is `current`; clicking another sets `current`. True when it changed.
bool preset_row(std::span<const Preset> presets, std::array<std::uint32_t, 2>& current);

// The action's title (12.5, strong) above its description (10, weak).
void action_label(core::ShortcutAction action);

// The shortcut page's error dismissal: sets `dismissed` when clicked.
void dismiss_error_button(bool& dismissed);
bool cancel_capture_clicked();
// Empties the capture slot when "Cancel (Esc)" is clicked.
template <class T>
void cancel_capture_button(std::optional<T>& capture) {
  if (cancel_capture_clicked()) capture.reset();
}

void no_preview_label();

}  // namespace quarn::ui
