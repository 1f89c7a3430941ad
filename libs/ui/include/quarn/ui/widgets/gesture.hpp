#pragma once
// One undo step per gesture: a drag or a spell of typing commits a copy of the
// document on the first frame of the item's activation in which the value really
// changes, writes in place for the later changes of the same activation, and closes
// when the item deactivates. ImGui's drag threshold means the activation frame
// itself usually changes nothing, so the commit waits for the first real change.

#include <functional>

#include <imgui.h>

#include "quarn/core/edit/history.hpp"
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

// Applies `edit` as the step says: on a copy that is committed, or in place on the
// current document.
void apply_gesture_edit(core::UndoHistory& history, GestureStep step, const std::function<void(core::Project&)>& edit);

}  // namespace quarn::ui
