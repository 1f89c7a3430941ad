#pragma once
// The three built-in layouts and the dock requests that the tab menu raises.

#include <cstdint>

#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {

struct Editor;

enum class LayoutPreset : std::uint8_t { Default, WideTimeline, AudioAndMix };

DockLayout default_dock_layout();
DockLayout wide_timeline_dock_layout();
DockLayout audio_mix_dock_layout();

// 0 Default, 1 WideTimeline, anything else AudioAndMix; replaces the dock and saves it.
void apply_layout_preset(Editor& app, int preset);

// Carries out the close, close-others and reset requests recorded while the dock was
// drawn; a reset wins and the layout is written once.
void apply_dock_requests(Editor& app);

// Puts the pane back into the dock unless it is there already.
void show_pane(Pane pane, DockLayout& dock);

}  // namespace quarn::ui
