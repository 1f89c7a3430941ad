#pragma once
// The widget layer over Dear ImGui 1.86: each call draws one widget, logs it in the
// item log and returns its `Response`. A hover text, when given, shows as a tooltip.

#include <string>
#include <string_view>

#include <imgui.h>

#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

Response button(std::string_view label, ImVec2 size = ImVec2(0, 0), std::string_view hover = {}, bool selected = false);
Response small_button(std::string_view label, std::string_view hover = {});
// A rectangle that senses clicks and takes keyboard focus; nothing is drawn.
Response sense_rect(std::string_view id, ImVec2 size, std::string_view hover = {}, bool selected = false);
Response checkbox(std::string_view label, bool& value, std::string_view hover = {});

// A value outside [min, max] is shown clamped, and written back (and reported
// changed) only when the user moves, types or resets it.
Response drag_float(std::string_view label, float& value, float speed, float min, float max,
                    const char* format = "%.2f", float width = 0.0f, std::string_view hover = {});
Response slider_float(std::string_view label, float& value, float min, float max, const char* format = "%.2f",
                      float width = 0.0f, std::string_view hover = {});

// Text input over a std::string of any length.
Response text_input(std::string_view label, std::string& value, std::string_view hover = {},
                    ImGuiInputTextFlags flags = 0);
// The same with a hint shown while it is empty, `width` wide (0: the default).
Response text_input_with_hint(std::string_view label, std::string_view hint, std::string& value, float width = 0.0f,
                              ImGuiInputTextFlags flags = 0);

// Text at a size of its own (points); `weak` uses the theme's weak text colour.
Response text(std::string_view text, float size = 0.0f, bool weak = false);

}  // namespace quarn::ui
