#pragma once
// What every clickable widget does once ImGui has drawn it: the response, the hover
// text and the entry in the item log the tests and scripts read.

#include <string_view>

#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

Response finish_item(std::string_view label, std::string_view hover, bool selected, bool pressed, bool changed);

}  // namespace quarn::ui
