#pragma once
// What the Audio & Tracks pane keeps between frames.

#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

struct AudioPaneState {
  // The drag in progress on a track's gain.
  GestureTracker gain_gesture;
};

}  // namespace quarn::ui
