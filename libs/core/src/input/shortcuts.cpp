/*
 * Holds two fixed tables, one for keys and one for shortcut actions, and converts between them and
 * text. Both are indexed by the enum value, so lookups by Key or ShortcutAction are plain array
 * accesses, while lookups by name search the table. parse_key_combo reads the spellings that
 * to_text writes for keys with a text form, which lets a saved keymap be loaded again. The default
 * shortcuts are kept as text and go through the same parser.
 */
#include "quarn/core/input/shortcuts.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/core.h>

#include "quarn/platform/ascii.hpp"

namespace quarn::core {
namespace {

// One row per key. The identifier is used in messages, the text in saved keymaps and the label on
// screen.
struct KeyInfo {
  std::string_view identifier;
  std::string_view text;  // empty: no text form
  std::string_view label;
  // A row with a single spelling has an empty second entry, and a key without a text form has two.
  // The parser must therefore never look up an empty name.
  std::array<std::string_view, 2> accepted;  // lower-case parser spellings
};

// Row order must match the Key enum, since the row number is the key's value both in info and in
// parse_key_combo. A key that gets a text form also needs that text, in lower case, among its
// accepted spellings, or a saved shortcut could not be read back.
constexpr std::array<KeyInfo, kKeyCount> kKeys = {{
    {"ArrowDown", "ArrowDown", "Down", {"down", "arrowdown"}},
    {"ArrowLeft", "ArrowLeft", "Left", {"left", "arrowleft"}},
    {"ArrowRight", "ArrowRight", "Right", {"right", "arrowright"}},
    {"ArrowUp", "ArrowUp", "Up", {"up", "arrowup"}},
    {"Escape", "Escape", "Esc", {"esc", "escape"}},
    {"Tab", "Tab", "Tab", {"tab", ""}},
    {"Backspace", "Backspace", "Backspace", {"backspace", ""}},
    {"Enter", "Enter", "Enter", {"enter", "return"}},
    {"Space", "Space", "Space", {"space", ""}},
    {"Delete", "Delete", "Del", {"del", "delete"}},
    {"Comma", "Comma", ",", {",", "comma"}},
    {"Backslash", "Backslash", "\\", {"\\", "backslash"}},
    {"Slash", "Slash", "/", {"/", "slash"}},
    {"Minus", "Minus", "-", {"-", "minus"}},
    {"Period", "Period", ".", {".", "period"}},
    {"Equals", "Equals", "=", {"=", "equals"}},
    {"A", "A", "A", {"a", ""}},
    {"B", "B", "B", {"b", ""}},
    {"C", "C", "C", {"c", ""}},
    {"D", "D", "D", {"d", ""}},
    {"E", "E", "E", {"e", ""}},
    {"F", "F", "F", {"f", ""}},
    {"G", "G", "G", {"g", ""}},
    {"H", "H", "H", {"h", ""}},
    {"I", "I", "I", {"i", ""}},
    {"J", "J", "J", {"j", ""}},
    {"K", "K", "K", {"k", ""}},
    {"L", "L", "L", {"l", ""}},
    {"M", "M", "M", {"m", ""}},
    {"N", "N", "N", {"n", ""}},
    {"O", "O", "O", {"o", ""}},
    {"P", "P", "P", {"p", ""}},
    {"Q", "Q", "Q", {"q", ""}},
    {"R", "R", "R", {"r", ""}},
    {"S", "S", "S", {"s", ""}},
    {"T", "T", "T", {"t", ""}},
    {"U", "U", "U", {"u", ""}},
    {"V", "V", "V", {"v", ""}},
    {"W", "W", "W", {"w", ""}},
    {"X", "X", "X", {"x", ""}},
    {"Y", "Y", "Y", {"y", ""}},
    {"Z", "Z", "Z", {"z", ""}},
    {"F12", "F12", "F12", {"f12", ""}},
    {"Insert", "", "Insert", {}},
    {"Home", "", "Home", {}},
    {"End", "", "End", {}},
    {"PageUp", "", "PageUp", {}},
    {"PageDown", "", "PageDown", {}},
    {"Semicolon", "", ";", {}},
    {"Quote", "", "'", {}},
    {"OpenBracket", "", "[", {}},
    {"CloseBracket", "", "]", {}},
    {"Backtick", "", "`", {}},
    {"Num0", "", "0", {}},
    {"Num1", "", "1", {}},
    {"Num2", "", "2", {}},
    {"Num3", "", "3", {}},
    {"Num4", "", "4", {}},
    {"Num5", "", "5", {}},
    {"Num6", "", "6", {}},
    {"Num7", "", "7", {}},
    {"Num8", "", "8", {}},
    {"Num9", "", "9", {}},
    {"F1", "", "F1", {}},
    {"F2", "", "F2", {}},
    {"F3", "", "F3", {}},
    {"F4", "", "F4", {}},
    {"F5", "", "F5", {}},
    {"F6", "", "F6", {}},
    {"F7", "", "F7", {}},
    {"F8", "", "F8", {}},
    {"F9", "", "F9", {}},
    {"F10", "", "F10", {}},
    {"F11", "", "F11", {}},
    {"F13", "", "F13", {}},
    {"F14", "", "F14", {}},
    {"F15", "", "F15", {}},
    {"F16", "", "F16", {}},
    {"F17", "", "F17", {}},
    {"F18", "", "F18", {}},
    {"F19", "", "F19", {}},
    {"F20", "", "F20", {}},
    {"F21", "", "F21", {}},
    {"F22", "", "F22", {}},
    {"F23", "", "F23", {}},
    {"F24", "", "F24", {}},
}};

// There is no range check; the value must be a real enumerator below kKeyCount.
const KeyInfo& info(Key key) noexcept { return kKeys[static_cast<std::size_t>(key)]; }

// The name is what keymap files store, so changing one makes files that use the old name fail to
// load. The display and description texts can change freely in that respect.
struct ActionInfo {
  std::string_view name;
  std::string_view display;
  std::string_view description;
  ShortcutCategory category;
  // Up to three combinations, filled from the front; the first empty entry ends the list.
  std::array<std::string_view, 3> defaults;
};

using C = ShortcutCategory;
// Row order must match the ShortcutAction enum. The defaults are not checked for clashes when
// default_keymap builds them: two rows sharing a combination would both fire on it, and
// set_bindings would refuse every later change until the clash is gone.
constexpr std::array<ActionInfo, kShortcutActionCount> kActions = {{
    {"PlayPause", "Play / Pause", "Toggle playback between playing and paused", C::Playback, {"Space"}},
    {"ShuttleReverse", "Shuttle Reverse", "Play in reverse or increase reverse speed (J)", C::Playback, {"J"}},
    {"ShuttleStop", "Shuttle Stop", "Stop playback or pause shuttle (K)", C::Playback, {"K"}},
    {"ShuttleForward", "Shuttle Forward", "Play forward or increase forward speed (L)", C::Playback, {"L"}},
    {"SplitAtPlayhead", "Split at Playhead", "Cut every clip under the playhead in two", C::Editing, {"S", "Cmd+B"}},
    {"RippleDelete",
     "Ripple Delete",
     "Delete selection and slide following clips left",
     C::Editing,
     {"X", "Shift+Delete"}},
    {"Delete", "Delete (Lift)", "Delete selected clip leaving an empty gap", C::Editing, {"Delete", "Backspace", "D"}},
    {"SetInPoint", "Mark In Point", "Set Mark In point at current playhead", C::Navigation, {"I"}},
    {"SetOutPoint", "Mark Out Point", "Set Mark Out point at current playhead", C::Navigation, {"O"}},
    {"ClearInOut", "Clear In / Out Marks", "Clear both In and Out range markers", C::Navigation, {"Shift+X"}},
    {"StepFrameForward",
     "Step 1 Frame Forward",
     "Step playhead forward by 1 frame",
     C::Playback,
     {"ArrowRight", "Period"}},
    {"StepFrameBackward",
     "Step 1 Frame Backward",
     "Step playhead backward by 1 frame",
     C::Playback,
     {"ArrowLeft", "Comma"}},
    {"Step10FramesForward",
     "Step 10 Frames Forward",
     "Step playhead forward by 10 frames",
     C::Playback,
     {"Shift+ArrowRight"}},
    {"Step10FramesBackward",
     "Step 10 Frames Backward",
     "Step playhead backward by 10 frames",
     C::Playback,
     {"Shift+ArrowLeft"}},
    {"PlayAroundEdit",
     "Play Around Edit Point",
     "Play preview preroll and postroll around edit point",
     C::Playback,
     {"Shift+Space", "Backslash"}},
    {"ZoomIn", "Zoom In (Timeline)", "Zoom in horizontally on the timeline", C::View, {"Equals"}},
    {"ZoomOut", "Zoom Out (Timeline)", "Zoom out horizontally on the timeline", C::View, {"Minus"}},
    {"ZoomInVertical", "Zoom In Vertically", "Increase timeline track height", C::View, {"Alt+Equals"}},
    {"ZoomOutVertical", "Zoom Out Vertically", "Decrease timeline track height", C::View, {"Alt+Minus"}},
    {"Undo", "Undo", "Undo the last editing operation", C::Project, {"Cmd+Z"}},
    {"Redo", "Redo", "Redo the last undone operation", C::Project, {"Cmd+Shift+Z", "Cmd+Y"}},
    {"DeleteMarkedRange",
     "Delete Marked Range",
     "Ripple-delete everything between In and Out points",
     C::Editing,
     {"Cmd+Shift+X"}},
    {"CopyClips", "Copy Selected Clips", "Copy selected clips to clipboard", C::Editing, {"Cmd+C"}},
    {"PasteClips", "Paste at Playhead", "Paste clipboard contents at playhead", C::Editing, {"Cmd+V"}},
    {"DuplicateClips", "Duplicate Selected Clips", "Duplicate selected clips in place", C::Editing, {"Cmd+Shift+D"}},
    {"AddMarker", "Add Marker at Playhead", "Drop a timeline marker at current playhead", C::Navigation, {"M"}},
    {"NextMarker", "Go to Next Marker", "Move playhead to the next marker", C::Navigation, {"Shift+M"}},
    {"PrevMarker", "Go to Previous Marker", "Move playhead to the previous marker", C::Navigation, {"Cmd+Shift+M"}},
    {"ZoomToFit", "Zoom to Fit Sequence", "Fit the entire sequence in timeline view", C::View, {"Shift+Z"}},
    {"ZoomToSelection", "Zoom to Selection", "Fit selected clips or In/Out range in view", C::View, {"F"}},
    {"SaveProject", "Save Project", "Save changes to the current project file", C::Project, {"Cmd+S"}},
    {"SaveProjectAs", "Save Project As...", "Save project under a new file path", C::Project, {}},
    {"OpenProject", "Open Project...", "Open an existing Quarn project file", C::Project, {"Cmd+O"}},
    {"ImportMedia", "Import Media...", "Import media files into the current sequence", C::Project, {"Cmd+I"}},
    {"SelectAll", "Select All Clips", "Select all clips on the timeline", C::Editing, {"Cmd+A"}},
    {"DeselectAll", "Deselect All", "Clear clip selection", C::Editing, {"Cmd+D"}},
    {"LinkClips", "Link Clips", "Group selected clips so they move and trim together", C::Editing, {"Cmd+L"}},
    {"UnlinkClips", "Unlink Clips", "Break selected clips out of their link groups", C::Editing, {"Cmd+Shift+L"}},
    {"ToggleDiagnostics",
     "Show Performance Readout",
     "Live preview and audio timings, for judging a gesture as you make it",
     C::View,
     {"F12"}},
}};

const ActionInfo& info(ShortcutAction action) noexcept { return kActions[static_cast<std::size_t>(action)]; }

// Returns a view into the same text, so it lives no longer than its argument. For " Cmd " the
// first kept index is 1 and the last is 3, which gives a length of 3; text of nothing but
// whitespace gives an empty view.
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace

std::string_view key_identifier(Key key) noexcept { return info(key).identifier; }

// Turns the table's empty text into nullopt, so callers need not know that convention.
std::optional<std::string_view> key_text_name(Key key) noexcept {
  const auto& k = info(key);
  if (k.text.empty()) return std::nullopt;
  return k.text;
}

std::string_view key_label(Key key) noexcept { return info(key).label; }

// Writes the modifiers in the fixed order Cmd, Ctrl, Alt, Shift, whatever order they were typed
// in: "shift+cmd+z" comes back as "Cmd+Shift+Z". The mac_cmd flag is not written.
std::string KeyCombo::to_text() const {
  std::string out;
  if (modifiers.command) out += "Cmd+";
  if (modifiers.ctrl) out += "Ctrl+";
  if (modifiers.alt) out += "Alt+";
  if (modifiers.shift) out += "Shift+";
  // The identifier serves as a readable fallback, but the parser does not accept it: Home gives
  // "Home", which parse_key_combo reports as an unknown key. Keymap::to_json turns such keys away
  // before it gets here.
  out += info(key).text.empty() ? info(key).identifier : info(key).text;
  return out;
}

// For display only. Command and ctrl share one "Ctrl" entry, so the parts cannot be turned back
// into the combination. Shift comes before Alt here, unlike in to_text; Cmd+Shift+Z shows as Ctrl,
// Shift, Z.
std::vector<std::string> KeyCombo::display_parts() const {
  std::vector<std::string> parts;
  if (modifiers.command || modifiers.ctrl) parts.emplace_back("Ctrl");
  if (modifiers.shift) parts.emplace_back("Shift");
  if (modifiers.alt) parts.emplace_back("Alt");
  parts.emplace_back(key_label(key));
  return parts;
}

// Spells out all five flags, mac_cmd included, so combinations that look alike in to_text can be
// told apart in the duplicate message. The doubled braces in the format print as single ones.
std::string KeyCombo::structured() const {
  return fmt::format(
      "KeyCombo {{ key: {}, modifiers: KeyModifiers {{ alt: {}, ctrl: {}, shift: {}, mac_cmd: {}, command: {} }} }}",
      key_identifier(key), modifiers.alt, modifiers.ctrl, modifiers.shift, modifiers.mac_cmd, modifiers.command);
}

// Splits at each plus sign, takes the last part as the key and the parts before it as modifiers. "
// cmd + Shift+z" gives the parts "cmd", "Shift" and "z", and so Z with command and shift. Case and
// blanks around the parts do not matter, and the order of the modifiers is free.
std::expected<KeyCombo, KeyComboError> parse_key_combo(std::string_view text) {
  if (text.empty()) return std::unexpected(KeyComboError{"Empty key combo string"});
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto plus = text.find('+', start);
    // The part after the last plus is taken too, even when empty: "Ctrl+" yields "Ctrl" and an
    // empty key name, which ends as an unknown key.
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  KeyCombo combo;
  // Naming a modifier twice just sets its flag again. An empty part, as in "Ctrl++A", matches no
  // modifier and is an error.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = platform::ascii_lower(parts[i]);
    if (m == "cmd" || m == "command")
      combo.modifiers.command = true;
    else if (m == "ctrl" || m == "control")
      combo.modifiers.ctrl = true;
    else if (m == "alt" || m == "option")
      combo.modifiers.alt = true;
    else if (m == "shift")
      combo.modifiers.shift = true;
    else
      return std::unexpected(KeyComboError{fmt::format("Unknown modifier: {}", m)});
  }
  const std::string name = platform::ascii_lower(parts.back());
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    const auto& accepted = kKeys[k].accepted;
    // Without this check an empty name would equal the unused second spelling of the first
    // single-spelling row and be read as Tab.
    if (name.empty()) break;
    if (accepted[0] == name || accepted[1] == name) {
      // The row number is the key, which is why the table must follow the enum.
      combo.key = static_cast<Key>(k);
      return combo;
    }
  }
  return std::unexpected(KeyComboError{fmt::format("Unknown key: {}", parts.back())});
}

std::string_view category_name(ShortcutCategory c) noexcept {
  switch (c) {
    case ShortcutCategory::Playback: return "Playback";
    case ShortcutCategory::Editing: return "Editing";
    case ShortcutCategory::Navigation: return "Navigation";
    case ShortcutCategory::View: return "View";
    case ShortcutCategory::Project: return "Project";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new category is not handled.
  return "Playback";
}

const std::array<ShortcutAction, kShortcutActionCount>& all_shortcut_actions() noexcept {
  // Built once, on the first call, and returned by reference from then on. The cast from index to
  // action needs the enumerators to run from zero without gaps, as the table lookup does.
  static const auto actions = [] {
    std::array<ShortcutAction, kShortcutActionCount> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<ShortcutAction>(i);
    return a;
  }();
  return actions;
}

std::string_view keymap_name(ShortcutAction a) noexcept { return info(a).name; }
std::string_view display_name(ShortcutAction a) noexcept { return info(a).display; }
std::string_view description(ShortcutAction a) noexcept { return info(a).description; }
ShortcutCategory category(ShortcutAction a) noexcept { return info(a).category; }

// The match is exact and case-sensitive, unlike the key and modifier names in parse_key_combo.
std::optional<ShortcutAction> action_from_keymap_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i].name == name) return static_cast<ShortcutAction>(i);
  }
  return std::nullopt;
}

// Gives the combinations in table order, or an empty list for an action without defaults.
std::vector<KeyCombo> default_bindings(ShortcutAction action) {
  std::vector<KeyCombo> out;
  for (std::string_view text : info(action).defaults) {
    if (text.empty()) break;
    // A default that does not parse is left out without a message, so a misspelt table entry shows
    // up only as a missing shortcut.
    if (auto combo = parse_key_combo(text)) out.push_back(*combo);
  }
  return out;
}

}  // namespace quarn::core
