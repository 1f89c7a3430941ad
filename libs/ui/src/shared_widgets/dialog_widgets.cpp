/*
 * Sizes a button before it is shown, so that dialog_close_row can reserve its place in a
 * right-to-left row first and draw it second.
 */
#include "quarn/ui/shared_widgets/dialog_widgets.hpp"

#include <algorithm>

#include "quarn/ui/widgets/layout.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

DialogButton dialog_button(std::string_view text) {
  // The last argument leaves out anything after ##, so an id suffix does not widen the button.
  const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size(), true);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  return {std::string(text),
          ImVec2(std::max(t.x + 2 * pad.x, kDialogButtonMinWidth), std::max(t.y + 2 * pad.y, kDialogButtonMinHeight))};
}

Response DialogButton::show() const { return button(text, size); }

bool dialog_close_row() {
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 10));
  const DialogButton close = dialog_button("Close");
  RightToLeftRow row(ImVec2(ImGui::GetContentRegionAvail().x, 30.0f));
  row.place(close.size);
  return close.show().clicked;
}

}  // namespace quarn::ui
