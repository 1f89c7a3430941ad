#pragma once
// The cells of one shortcut-page row and the page's empty-list label.

#include <span>

#include <imgui.h>

#include "quarn/core/input/shortcuts.hpp"
#include "quarn/ui/settings_ui/shortcut_rows.hpp"

namespace quarn::ui {

// The action's display name (strong, 12.5) above its description (weak, 10).
void shortcut_label_cell(core::ShortcutAction action);

// "Press keys..." while captured, "Unassigned" for an empty list, else the key caps.
void binding_cell(const ShortcutRow& row);
// What binding_cell will take up, so that it can stand right-aligned and centred.
ImVec2 binding_cell_size(const ShortcutRow& row);

// A non-empty list as key caps, the combinations separated by "or".
void binding_keycaps(std::span<const core::KeyCombo> combos);

void no_shortcut_match_label();

}  // namespace quarn::ui
