#pragma once
// Requests from a frame to the window; the shell carries them out after the frame.

#include <vector>

namespace quarn::ui {

enum class WindowCommand {
  close,         // ends the loop after this frame
  cancel_close,  // keeps the window open although this frame carried a close request
  maximize,
  minimize,
  restore,
  decorations_on,
  decorations_off,
};

struct WindowCommands {
  std::vector<WindowCommand> list;

  void push(WindowCommand command) { list.push_back(command); }
};

}  // namespace quarn::ui
