#pragma once
// The order the Shortcuts page lists its groups in, which the search results keep.

#include <array>

#include "quarn/core/input/shortcuts.hpp"

namespace quarn::ui {

inline constexpr std::array kShortcutCategories = {core::ShortcutCategory::Playback, core::ShortcutCategory::Editing,
                                                   core::ShortcutCategory::Navigation, core::ShortcutCategory::View,
                                                   core::ShortcutCategory::Project};

}  // namespace quarn::ui
