#include "quarn/ui/widgets/gesture.hpp"

#include <imgui_internal.h>

namespace quarn::ui {

GestureStep GestureTracker::step(const Response& r) noexcept {
  GestureStep out = GestureStep::None;
  // A row hands over the response of whichever of its widgets moved: the gesture
  // ends as soon as its own item is no longer the active one.
  if (open_ != 0 && open_ != r.id && ImGui::GetCurrentContext() != nullptr && ImGui::GetActiveID() != open_) {
    open_ = 0;
  }
  if (r.changed) {
    out = (open_ == r.id && r.id != 0) ? GestureStep::InPlace : GestureStep::Commit;
    // A change without an activation (a click on a checkbox, a reset) is a whole
    // gesture by itself.
    open_ = r.active ? r.id : 0;
  }
  if (open_ == r.id && (r.deactivated || !r.active)) open_ = 0;
  return out;
}

}  // namespace quarn::ui
