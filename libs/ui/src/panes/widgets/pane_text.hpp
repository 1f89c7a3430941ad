#pragma once
// The headings and bold labels the panes put above and beside their rows.

#include <string_view>

namespace quarn::ui {

// A section's title at the panes' heading size.
void pane_heading(std::string_view title);

// In the bold face when the current context's atlas has it, else in the context's own
// font. frame_aligned lines the text up with framed widgets drawn after it on the line.
void bold_label(std::string_view label, bool frame_aligned = false);

}  // namespace quarn::ui
