#pragma once
// What every settings page draws the same way: hint texts, section headings and the
// two-column grids of named rows.

#include <string>
#include <string_view>

#include <imgui.h>

namespace quarn::ui {

inline constexpr ImU32 kHintColour = IM_COL32(140, 150, 160, 255);
inline constexpr float kHintSize = 11.0f;
// A hint never wraps narrower than this, even in a narrower column.
inline constexpr float kHintMinWrap = 560.0f;

// An explanatory text at 11 points in the hint colour, wrapped at the available width
// but at no less than 560 points.
void ui_hint_text(std::string_view text);
void ui_settings_label(std::string text);

// Bold text at `size` points.
void strong_text(std::string_view text, float size);
// Text at 11 points in `colour`.
void small_coloured_text(std::string_view text, ImU32 colour);

// A two-column grid with 12 points between its columns and 10 between its rows; rows
// go between begin and end, each opened by `settings_grid_row` with its name, leaving
// the cursor in the control column. `end_settings_grid` only after a true begin.
bool begin_settings_grid(const char* id, float row_spacing = 10.0f, int columns = 2);
void settings_grid_row(std::string_view name);
void end_settings_grid();

}  // namespace quarn::ui
