#pragma once
// How a group's tab row shares its width among the tabs.

#include <vector>

namespace quarn::ui {

// The tabs' widths after the row of width `available`, with `gap` after each tab, was
// made to hold them all: the widest tabs give way first, as the toolkit's own tab
// bars shrink theirs. A shrunk width is a whole number of points, at least 1; the
// widths stay as they are when the row is wide enough.
std::vector<float> fit_tab_widths(std::vector<float> natural, float available, float gap);

}  // namespace quarn::ui
