#pragma once
// The key press that rebinds the action the shortcut page is capturing.

#include "quarn/core/input/keymap.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct ViewState;

// Waits for a frame with a key press (a modifier pressed alone is no key): Escape
// cancels; any other key becomes the action's only binding, unless it clashes with
// another action or cannot be written to keymap.json, in which case the old keys
// stay. A kept binding is saved.
void capture_rebinding(core::EditorState& edit, ViewState& view, core::Keymap& keymap, const core::KeyInput& keys);

}  // namespace quarn::ui
