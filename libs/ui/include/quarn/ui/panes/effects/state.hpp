#pragma once
// What the effect chains' rows keep between frames.

#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

struct EffectsPaneState {
  // The drag in progress in the parameter rows.
  GestureTracker gesture;
};

}  // namespace quarn::ui
