#pragma once
// Widgets whose text wraps onto more lines instead of being cut when a pane is too
// narrow for it on one line: a combo box's closed face, a button and a check box.
// Each is exactly the toolkit's own widget when its text fits on one line.

#include <string_view>

#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

// A combo box `width` wide showing `preview`; true while its list is open, and then
// the caller adds the entries and calls ImGui::EndCombo. Logged under `id` (no "##").
bool begin_wrapping_combo(std::string_view id, std::string_view preview, float width);

// A button `width` wide and at least `min_height` high, its label centred line by line.
Response wrapping_button(std::string_view label, float width, float min_height, std::string_view hover = {});

// A check box whose label wraps within `width` (the box included).
Response wrapping_checkbox(std::string_view label, bool& value, float width, std::string_view hover = {});

// Lines of `text` wrapped within `width` in the current font: the width of the
// widest line and the number of lines.
struct WrappedSize {
  float width = 0.0f;
  int lines = 0;
};
WrappedSize wrapped_size(std::string_view text, float width);

}  // namespace quarn::ui
