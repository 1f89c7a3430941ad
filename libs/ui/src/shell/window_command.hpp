#pragma once
// Widgets ask the window for a move, a resize or a close through the frame's queue; a
// frame drawn without a window (headless) has no queue and the request goes nowhere.

#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/shell/window_commands.hpp"

namespace quarn::ui {

inline void send_window_command(const FrameInput& input, WindowCommand command) {
  if (input.commands) input.commands->push(command);
}

}  // namespace quarn::ui
