#pragma once
// The Hub's text styles: a face, a size and a colour of its own, each text logged in
// the item log like every widget.

#include <string_view>

#include <imgui.h>

#include "quarn/ui/toolkit/fonts.hpp"

namespace quarn::ui::hub {

void styled_text(std::string_view text, FontFace face, float size, ImU32 colour);
// Size 11, strong.
void heading(std::string_view text);
// Size 11.
void note(std::string_view text);

}  // namespace quarn::ui::hub
