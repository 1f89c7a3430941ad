#pragma once
// The three built-in layouts and putting a pane back.

#include <cstdint>

#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {

enum class LayoutPreset : std::uint8_t { Default, WideTimeline, AudioAndMix };

DockLayout default_dock_layout();
DockLayout wide_timeline_dock_layout();
DockLayout audio_mix_dock_layout();

// Puts the pane back into the dock unless it is there already.
void show_pane(Pane pane, DockLayout& dock);

}  // namespace quarn::ui
