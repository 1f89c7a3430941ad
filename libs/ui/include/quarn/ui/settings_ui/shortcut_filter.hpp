#pragma once
// The shortcut page's search: which actions a typed query keeps.

#include <string_view>

#include "quarn/core/input/keymap.hpp"

namespace quarn::ui {

// The query (trimmed and lower-cased) against an action of the category: its name,
// its description, each key of its bindings and each binding joined with "+".
bool shortcut_matches_filter(core::ShortcutCategory category, std::string_view query, core::ShortcutAction action,
                             const core::Keymap& keymap);

}  // namespace quarn::ui
