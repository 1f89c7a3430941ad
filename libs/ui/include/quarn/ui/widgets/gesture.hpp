#pragma once
// One undo step per gesture: a drag or a spell of typing commits a copy of the
// document on the first frame of the item's activation in which the value really
// changes, writes in place for the later changes of the same activation, and closes
// when the item deactivates. ImGui's drag threshold means the activation frame
// itself usually changes nothing, so the commit waits for the first real change.

#include <imgui.h>

#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

enum class GestureStep { None, Commit, InPlace };

class GestureTracker {
 public:
  // What to do with this frame's change of the item that gave `r`.
  GestureStep step(const Response& r) noexcept;

 private:
  ImGuiID open_ = 0;
};

// The editor model applies a step to the document (apply_gesture_edit in
// quarn/ui/app/editor.hpp), so that a gesture's commit runs the edit's follow-up.

}  // namespace quarn::ui
