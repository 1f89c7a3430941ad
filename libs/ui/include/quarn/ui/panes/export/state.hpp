#pragma once
// What the Sequence & Export pane keeps between frames.

#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

struct ExportPaneState {
  // The drag in progress, one undo step per drag.
  GestureTracker gesture;
};

}  // namespace quarn::ui
