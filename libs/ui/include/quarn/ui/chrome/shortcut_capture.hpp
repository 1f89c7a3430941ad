#pragma once
// The key press that rebinds the action the shortcut page is capturing.

#include "quarn/core/input/keymap.hpp"

namespace quarn::ui {

struct Editor;

// Waits for a frame with a key press (a modifier pressed alone is no key): Escape
// cancels; any other key becomes the action's only binding, unless it clashes with
// another action or cannot be written to keymap.json, in which case the old keys
// stay. A kept binding is saved.
void capture_rebinding(Editor& app, const core::KeyInput& keys);

}  // namespace quarn::ui
