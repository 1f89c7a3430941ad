// Rebinding a shortcut from the key the user presses next.
#include "quarn/ui/chrome/shortcut_capture.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {
namespace {

// Releases are skipped, so letting go of a key that was held when the capture began binds nothing.
// When one frame brings several presses, the first in event order wins and the rest are dropped.
std::optional<core::KeyEvent> first_press(const core::KeyInput& keys) {
  for (const core::KeyEvent& e : keys.events)
    if (e.pressed) return e;
  return std::nullopt;
}

void reject(core::EditorState& edit, ViewState& view, const std::string& why, bool conflict) {
  view.shortcut_message = conflict ? fmt::format("Conflict: {}", why) : why;
  edit.status_line = fmt::format("Rejected: {}", why);
}

}  // namespace

void capture_rebinding(core::EditorState& edit, ViewState& view, core::Keymap& keymap, const core::KeyInput& keys) {
  if (!view.capturing_shortcut) return;
  const auto press = first_press(keys);
  if (!press) return;
  // The action is copied before the reset empties the optional it comes from. The capture ends
  // here whatever follows, so a refused key is not followed by another try.
  const core::ShortcutAction action = *view.capturing_shortcut;
  view.capturing_shortcut.reset();
  if (press->key == core::Key::Escape) {
    view.shortcut_message.reset();
    return;
  }
  // Such a key could be bound in memory but never written, and every later save of
  // the map would then fail.
  if (!core::has_text_form(press->key)) {
    reject(edit, view, fmt::format("The key {} cannot be used in a shortcut", core::key_label(press->key)), false);
    return;
  }

  auto& bindings = keymap.bindings;
  const auto it = bindings.find(action);
  std::optional<std::vector<core::KeyCombo>> kept;
  // An empty kept records that the action had no entry, so the undo below erases the entry instead
  // of leaving an empty list.
  if (it != bindings.end()) kept = it->second;
  // The one new combo replaces the action's whole list, and it goes in first because find_conflict
  // looks at the keymap as it stands.
  bindings[action] = {core::KeyCombo{press->key, press->modifiers}};

  if (const auto conflict = keymap.find_conflict()) {
    if (kept) {
      bindings[action] = std::move(*kept);
    } else {
      bindings.erase(action);
    }
    reject(edit, view, core::KeymapError{*conflict}.message(), true);
    return;
  }
  edit.status_line = fmt::format("Rebound {}", core::display_name(action));
  view.shortcut_message.reset();
  // A failed save only replaces the status line; the new binding stays in the keymap in memory.
  if (auto failed = core::save_keymap(keymap, core::settings::config_root())) edit.status_line = std::move(*failed);
}

}  // namespace quarn::ui
