#include "quarn/ui/panes/widgets/dialog_scope.hpp"

#include <imgui.h>

namespace quarn::ui {

void dialog_body_scope(const std::function<void()>& body) {
  // A negative wrap position turns wrapping off.
  ImGui::PushTextWrapPos(-1.0f);
  body();
  ImGui::PopTextWrapPos();
}

}  // namespace quarn::ui
