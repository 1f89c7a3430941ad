#pragma once
// What the Inspector keeps between frames.

#include <array>

#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

struct InspectorPaneState {
  // The drag in progress on a row, and the scale its locked Scale field started
  // from: typing "100" passes through 1 % and 10 %, which must not compound.
  GestureTracker gesture;
  std::array<float, 2> scale_from{1.0f, 1.0f};
};

}  // namespace quarn::ui
