#pragma once
// The keyboard map: each shortcut action's list of key combinations, its file
// keymap.json, the conflict check and the per-frame matching of key presses.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/core/input/shortcuts.hpp"

namespace quarn::core {

struct DuplicateBinding {
  KeyCombo combo;
  ShortcutAction action1;
  ShortcutAction action2;
};

// A conflict when `duplicate` is set, else a file that could not be read (`detail`).
struct KeymapError {
  std::optional<DuplicateBinding> duplicate{};
  std::string detail{};

  // "Duplicate keybinding detected: ..." or "Serialization / Deserialization error: {}".
  [[nodiscard]] std::string message() const;
};

// One key event of a frame; auto-repeat presses arrive as presses too.
// Why a list of combinations cannot be kept or written: a key without a text form, or
// a conflict (the text of `KeymapError`).
struct KeyBindingError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

struct KeyEvent {
  Key key = Key::A;
  bool pressed = true;
  bool repeat = false;
  KeyModifiers modifiers;
};

// What the window layer saw of the keyboard in one frame.
struct KeyInput {
  std::vector<KeyEvent> events;
  KeyModifiers modifiers;  // held at the end of the frame
};

struct Keymap {
  // An absent action and one with an empty list both have no key; only the
  // shortcut editor tells them apart. Ordered by action so that files, conflict
  // messages and triggered actions come out the same on every run.
  std::map<ShortcutAction, std::vector<KeyCombo>> bindings;

  friend bool operator==(const Keymap&, const Keymap&) = default;

  [[nodiscard]] static std::expected<Keymap, KeymapError> from_json_checked(std::string_view bytes);
  // Pretty JSON; fails only for a combination whose key has no text form, which
  // would be written as a text the reader refuses.
  [[nodiscard]] std::expected<std::string, KeyBindingError> to_json() const;
  // Compares combinations through `project_modifiers`, as matching does.
  std::optional<DuplicateBinding> find_conflict() const;
  std::vector<ShortcutAction> triggered_actions(const KeyInput& input) const;
  std::vector<std::pair<ShortcutAction, std::vector<KeyCombo>>> sorted_entries() const;

  // Replaces one action's list, as the shortcut editor does. Refused (keymap
  // unchanged) when a key has no text form or the result has a conflict.
  [[nodiscard]] std::expected<void, KeyBindingError> set_bindings(ShortcutAction action, std::vector<KeyCombo> combos);
};

// The factory keymap: 38 entries, SaveProjectAs absent.
Keymap default_keymap();

// `from_json_checked`, or the factory keymap on any error.
Keymap load_keymap(std::string_view bytes);

inline constexpr std::string_view kKeymapFileName = "keymap.json";

// Start-up: reads {config}/keymap.json. Missing or unreadable: the factory keymap.
// Refused: the factory keymap, a warning naming the file and the error, and the
// refused file kept as keymap.json.invalid so that the next save cannot lose it.
Keymap load_keymap_file(const std::filesystem::path& config_root);

// The same without logging: the keymap and, for a refused file, the warning.
struct LoadedKeymap {
  Keymap keymap;
  std::optional<std::string> warning;
};
LoadedKeymap read_keymap_file(const std::filesystem::path& config_root);

// Writes {config}/keymap.json atomically. nullopt on success, else the status line
// ("Could not save shortcuts: {}"), the failure being logged.
std::optional<std::string> save_keymap(const Keymap& keymap, const std::filesystem::path& config_root);

}  // namespace quarn::core
