#pragma once
// Buttons that show a built-in icon instead of text.

#include <string>
#include <string_view>

#include "quarn/ui/icons/icons.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

// A width x height rectangle that senses clicks and takes keyboard focus, filled in
// the selectable visuals of its state and showing `icon` in their text colour.
Response icon_button_sized(Icon icon, float width, float height, std::string_view hover, bool selected);

// The same button with a hover text the caller built at run time.
Response icon_button_rich_tooltip(Icon icon, float width, float height, std::string hover, bool selected);

// The reset button of the value rows: `Reset`, 20 x 18, not selected.
bool icon_button(std::string_view hover);

}  // namespace quarn::ui
