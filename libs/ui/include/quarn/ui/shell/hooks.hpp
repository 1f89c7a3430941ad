#pragma once
// Points where a test driver can step into the shell's loop; both are empty in a
// normal run.

#include <functional>
#include <vector>

#include <SDL.h>

namespace quarn::ui {

struct ShellHooks {
  // Runs before each frame with the events gathered for it (possibly none); events
  // added here reach the toolkit and the frame input like real ones.
  std::function<void(std::vector<SDL_Event>&)> before_frame;
  // Runs after the frame is drawn into the back buffer, before the swap, with the
  // window's context current: the place to read the picture back.
  std::function<void()> before_swap;
};

}  // namespace quarn::ui
