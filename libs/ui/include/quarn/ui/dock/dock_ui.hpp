#pragma once
// Drawing the dock: a host window over the central area with a tab row and a body per
// group, separators between split children, floating windows, and tab drag and drop.

#include <functional>
#include <optional>

#include <imgui.h>

#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

// What the drawing keeps between frames; never stored.
struct DockInteraction {
  std::optional<Pane> dragging;  // the tab pressed last, while the button is held
  ImVec2 press{};
  bool past_threshold = false;
};

struct DockHooks {
  std::function<void(Pane)> body;
  std::function<void(Pane, std::size_t surface, std::size_t node)> context_menu;
  std::function<void(Pane, const Response&)> on_tab_button;
};

inline constexpr float kDockSeparator = 4.0f;
inline constexpr float kDockMinPane = 48.0f;
inline constexpr float kTabMenuMinWidth = 140.0f;

// One frame of the dock over `area` (screen points).
void draw_dock(DockLayout& dock, DockInteraction& interaction, const DockHooks& hooks, ScreenRect area);

}  // namespace quarn::ui
