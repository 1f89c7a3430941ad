#pragma once
// The folder input/: shortcut actions, key combinations, the default keymap and
// keymap.json. It names keys and actions only; no window or event library is
// included here.
//
// Shortcut actions, keys and key combinations: the vocabulary of the keyboard map.
//
// `Key` is our own key list, wider than the GUI toolkit's; the window layer maps
// SDL keys onto it. A combination has three written forms: the text form of
// keymap.json ("Cmd+Shift+Z"), the on-screen labels ("Ctrl", "Shift", "Z") and the
// structured form used only in the conflict message.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::core {

enum class Key : std::uint8_t {
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Escape,
  Tab,
  Backspace,
  Enter,
  Space,
  Delete,
  Comma,
  Backslash,
  Slash,
  Minus,
  Period,
  Equals,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  F12,
  // Keys without a text form: they can be pressed and shown, never bound.
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  Semicolon,
  Quote,
  OpenBracket,
  CloseBracket,
  Backtick,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,
};
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::F24) + 1;

// The identifier of a key in our key list ("Z", "ArrowLeft", "Num5", "Home", "F5").
std::string_view key_identifier(Key key) noexcept;
// The name the text form writes, for the 43 keys that have one.
std::optional<std::string_view> key_text_name(Key key) noexcept;
inline bool has_text_form(Key key) noexcept { return key_text_name(key).has_value(); }
// The key-cap label ("Left", "Esc", ",", "0", "PageUp").
std::string_view key_label(Key key) noexcept;

struct KeyModifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;

  friend constexpr bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// The part of the modifiers that decides which action a press runs. Matching and
// the conflict check both use it, so two combinations that one press would trigger
// together can never both be bound. Ctrl counts as the command modifier (the window
// layer sets both whenever Ctrl is held); the Mac Command key is never compared.
struct ModifierProjection {
  bool alt = false;
  bool shift = false;
  bool command = false;

  friend constexpr bool operator==(const ModifierProjection&, const ModifierProjection&) = default;
  friend constexpr auto operator<=>(const ModifierProjection&, const ModifierProjection&) = default;
};
constexpr ModifierProjection project_modifiers(const KeyModifiers& m) noexcept {
  return ModifierProjection{m.alt, m.shift, m.command || m.ctrl};
}

struct KeyCombo {
  Key key = Key::A;
  KeyModifiers modifiers;

  friend constexpr bool operator==(const KeyCombo&, const KeyCombo&) = default;

  // "Cmd+Ctrl+Alt+Shift+{key}" with the words present; mac_cmd is never written.
  // Only meaningful for keys with a text form; see `has_text_form`.
  std::string to_text() const;
  // "Ctrl" (command or ctrl), "Shift", "Alt", then the key's label.
  std::vector<std::string> display_parts() const;
  // KeyCombo { key: Z, modifiers: KeyModifiers { alt: false, ... command: true } }
  std::string structured() const;
};

// Why a text is not a key combination: "Empty key combo string", "Unknown modifier: {}"
// or "Unknown key: {}".
struct KeyComboError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// Reads the text form.
[[nodiscard]] std::expected<KeyCombo, KeyComboError> parse_key_combo(std::string_view text);

enum class ShortcutCategory : std::uint8_t { Playback, Editing, Navigation, View, Project };
std::string_view category_name(ShortcutCategory category) noexcept;

enum class ShortcutAction : std::uint8_t {
  PlayPause,
  ShuttleReverse,
  ShuttleStop,
  ShuttleForward,
  SplitAtPlayhead,
  RippleDelete,
  Delete,
  SetInPoint,
  SetOutPoint,
  ClearInOut,
  StepFrameForward,
  StepFrameBackward,
  Step10FramesForward,
  Step10FramesBackward,
  PlayAroundEdit,
  ZoomIn,
  ZoomOut,
  ZoomInVertical,
  ZoomOutVertical,
  Undo,
  Redo,
  DeleteMarkedRange,
  CopyClips,
  PasteClips,
  DuplicateClips,
  AddMarker,
  NextMarker,
  PrevMarker,
  ZoomToFit,
  ZoomToSelection,
  SaveProject,
  SaveProjectAs,
  OpenProject,
  ImportMedia,
  SelectAll,
  DeselectAll,
  LinkClips,
  UnlinkClips,
  ToggleDiagnostics,
};
inline constexpr std::size_t kShortcutActionCount = 39;

// Every action in enumeration order.
const std::array<ShortcutAction, kShortcutActionCount>& all_shortcut_actions() noexcept;

std::string_view keymap_name(ShortcutAction action) noexcept;
std::string_view display_name(ShortcutAction action) noexcept;
std::string_view description(ShortcutAction action) noexcept;
ShortcutCategory category(ShortcutAction action) noexcept;
// Exact and case-sensitive.
std::optional<ShortcutAction> action_from_keymap_name(std::string_view name) noexcept;

// The factory bindings of one action in their order (empty for SaveProjectAs).
std::vector<KeyCombo> default_bindings(ShortcutAction action);

}  // namespace quarn::core
