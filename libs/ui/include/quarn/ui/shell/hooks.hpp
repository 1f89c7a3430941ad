#pragma once
// Points where a test driver can step into the shell's loop; all are empty in a
// normal run.

#include <functional>
#include <vector>

#include <SDL.h>

namespace quarn::ui {

struct ShellHooks {
  // Runs before each frame with the events gathered for it (possibly none); events
  // added here reach the toolkit and the frame input like real ones. The shell
  // frees the file of every drop event with SDL_free, so an added drop needs a
  // file from SDL_strdup.
  std::function<void(std::vector<SDL_Event>&)> before_frame;
  // Runs after the frame is drawn into the back buffer, before the swap, with the
  // window's context current: the place to read the picture back.
  std::function<void()> before_swap;
  // Runs once the window exists, before the application is made.
  std::function<void(SDL_Window*)> window_ready;
  // While it answers true the loop draws frame after frame, whatever the
  // application answered; a script needs frames to run on.
  std::function<bool()> keep_drawing;
  // Ends the loop after the frame in which it answers true.
  std::function<bool()> finished;
  // Runs right after the swap, with the window's context still current: where a
  // frame's end can be timed once the GL has finished it.
  std::function<void()> after_swap;
};

}  // namespace quarn::ui
