#pragma once
// What the Titles & Art pane keeps between frames.

#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

struct TitlesPaneState {
  // The rows, and the duration row apart (it trims rather than replaces): one undo
  // step per drag or spell of typing.
  GestureTracker gesture;
  GestureTracker duration_gesture;
};

}  // namespace quarn::ui
