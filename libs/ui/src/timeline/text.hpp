#pragma once
// Timeline text in its face: the toolkit's font of that face is made current while
// the painter lays the text out, so the draw-list back end uses it.

#include <string_view>

#include <imgui.h>

#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

enum class TextFace { Mono, Proportional };

void timeline_text(Painter& painter, TextFace face, ImVec2 pos, TextAnchor anchor, std::string_view text, float size,
                   ImU32 colour);
// The laid-out size of the text in that face; zero without a toolkit context.
ImVec2 timeline_text_size(TextFace face, std::string_view text, float size);

}  // namespace quarn::ui
