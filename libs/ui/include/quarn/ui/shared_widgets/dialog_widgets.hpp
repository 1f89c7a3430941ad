#pragma once
// The standard button of the modal dialogs and the Close row at their foot.

#include <string>
#include <string_view>

#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

inline constexpr float kDialogButtonMinWidth = 130.0f;
inline constexpr float kDialogButtonMinHeight = 30.0f;

// A dialog button not yet placed: its text and size (at least 130 x 30).
struct DialogButton {
  std::string text;
  ImVec2 size;
  Response show() const;
};
DialogButton dialog_button(std::string_view text);

// Space, a separator, space, and a right-aligned "Close"; true in the click frame.
bool dialog_close_row();

}  // namespace quarn::ui
