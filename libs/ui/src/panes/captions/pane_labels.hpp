#pragma once
// The Captions pane's small, weak labels, wrapped within the pane.

#include <string_view>

namespace quarn::ui::captions_detail {

inline constexpr float kSmallTextSize = 11.0f;

// Small text in the weak colour, wrapped at the pane's edge; logged as its text.
void small_weak_label(std::string_view text);

}  // namespace quarn::ui::captions_detail
