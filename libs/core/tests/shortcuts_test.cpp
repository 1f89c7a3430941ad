/*
 * Checks the shortcut tables, the text and on-screen forms of key combinations, and the default
 * bindings. Expected values come from one builder, combo, and are compared with what
 * parse_key_combo returns; to_text is then held to one fixed spelling, so parsing and writing are
 * tested as a pair. The on-screen labels are checked apart from the text form, because they merge
 * and order modifiers differently.
 */
#include "quarn/core/input/shortcuts.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

// The flags run command, shift, alt, ctrl, which is neither the written nor the displayed order,
// so count positions when adding a case. mac_cmd has no argument and keeps its default.
KeyCombo combo(Key key, bool command = false, bool shift = false, bool alt = false, bool ctrl = false) {
  KeyCombo c;
  c.key = key;
  c.modifiers.command = command;
  c.modifiers.shift = shift;
  c.modifiers.alt = alt;
  c.modifiers.ctrl = ctrl;
  return c;
}

TEST(ShortcutActions, TablesHaveThirtyNineUniqueNamesThatReadBack) {
  std::set<std::string_view> names;
  for (ShortcutAction a : all_shortcut_actions()) {
    // A name shared by two actions would leave the set smaller than 39, so the size check below
    // covers uniqueness as well as the count.
    names.insert(keymap_name(a));
    EXPECT_EQ(action_from_keymap_name(keymap_name(a)), a);
    EXPECT_FALSE(display_name(a).empty());
    EXPECT_FALSE(description(a).empty());
  }
  EXPECT_EQ(names.size(), 39u);
  // An unlisted name gives nullopt, not some fallback action.
  EXPECT_EQ(action_from_keymap_name("undo"), std::nullopt);
  EXPECT_EQ(display_name(ShortcutAction::Delete), "Delete (Lift)");
  EXPECT_EQ(description(ShortcutAction::ToggleDiagnostics),
            "Live preview and audio timings, for judging a gesture as you make it");
  EXPECT_EQ(category_name(category(ShortcutAction::PrevMarker)), "Navigation");
  EXPECT_EQ(category_name(category(ShortcutAction::ZoomToSelection)), "View");
  EXPECT_EQ(category_name(category(ShortcutAction::SaveProjectAs)), "Project");
}

TEST(KeyComboText, ParsesSpellingsAndWritesTheFixedForm) {
  struct Case {
    std::string_view text;
    KeyCombo expected;
    std::string_view written;
  };
  // The written order is Cmd, Ctrl, Alt, Shift whatever order was typed:
  // "shift+ctrl+alt+cmd+return" comes back as "Cmd+Ctrl+Alt+Shift+Enter". Case and spaces around
  // parts don't matter, and a repeated modifier counts once.
  const Case cases[] = {
      {"cmd+shift+z", combo(Key::Z, true, true), "Cmd+Shift+Z"},
      {"Cmd+Shift+Z", combo(Key::Z, true, true), "Cmd+Shift+Z"},
      {" Command + shift + Z ", combo(Key::Z, true, true), "Cmd+Shift+Z"},
      {"Option+Left", combo(Key::ArrowLeft, false, false, true), "Alt+ArrowLeft"},
      {"Control+S", combo(Key::S, false, false, false, true), "Ctrl+S"},
      {"Shift+Shift+A", combo(Key::A, false, true), "Shift+A"},
      {"shift+ctrl+alt+cmd+return", combo(Key::Enter, true, true, true, true), "Cmd+Ctrl+Alt+Shift+Enter"},
      {"esc", combo(Key::Escape), "Escape"},
      {"\\", combo(Key::Backslash), "Backslash"},
      {"=", combo(Key::Equals), "Equals"},
      {"del", combo(Key::Delete), "Delete"},
      {"f12", combo(Key::F12), "F12"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_key_combo(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected) << c.text;
    EXPECT_EQ(parsed->to_text(), c.written) << c.text;
  }
  // Control and Cmd stay separate in the text form, although both are shown as "Ctrl" on screen.
  EXPECT_NE(*parse_key_combo("Control+S"), *parse_key_combo("Cmd+S"));
}

TEST(KeyComboText, RefusalsNameThePart) {
  // The part after the last plus is the key and those before it are modifiers, so a lone "Ctrl" is
  // an unknown key. Modifiers are checked first: "Ctrl++" splits into "Ctrl", "" and "", and the
  // empty middle part is reported. A modifier is quoted in lower case, a key as typed but trimmed.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Ctrl", "Unknown key: Ctrl"},         {"A+B", "Unknown modifier: a"},
      {"Ctrl++", "Unknown modifier: "},      {"5", "Unknown key: 5"},
      {"", "Empty key combo string"},        {"Cmd+F5", "Unknown key: F5"},
      {"Shift+ Home ", "Unknown key: Home"}, {"Cmd+", "Unknown key: "},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_key_combo(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(), message) << text;
  }
}

TEST(KeyComboText, EveryKeyWithATextFormRoundTripsWithEveryModifierSet) {
  std::size_t with_text = 0;
  // Walking from 0 to kKeyCount needs the Key values to be contiguous from zero.
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    const Key key = static_cast<Key>(k);
    if (!has_text_form(key)) continue;
    ++with_text;
    // The four low bits give the 16 modifier sets; bits = 5, for example, is command with alt.
    for (int bits = 0; bits < 16; ++bits) {
      const KeyCombo c = combo(key, bits & 1, bits & 2, bits & 4, bits & 8);
      auto back = parse_key_combo(c.to_text());
      ASSERT_TRUE(back) << c.to_text();
      EXPECT_EQ(*back, c) << c.to_text();
    }
  }
  // Guards the skip above: if has_text_form began refusing keys, the loop would pass while testing
  // less.
  EXPECT_EQ(with_text, 43u);
}

TEST(KeyComboDisplay, LabelsInScreenOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(combo(Key::Z, true, true).display_parts(), (V{"Ctrl", "Shift", "Z"}));
  // Command and ctrl together give a single "Ctrl" label, while the text form on the next line
  // keeps both.
  EXPECT_EQ(combo(Key::Z, true, false, false, true).display_parts(), (V{"Ctrl", "Z"}));
  EXPECT_EQ(combo(Key::Z, true, false, false, true).to_text(), "Cmd+Ctrl+Z");
  // Shift comes before Alt here, the reverse of the written order.
  EXPECT_EQ(combo(Key::ArrowLeft, false, true, true).display_parts(), (V{"Shift", "Alt", "Left"}));
  EXPECT_EQ(combo(Key::Comma).display_parts(), (V{","}));
  EXPECT_EQ(combo(Key::Num0).display_parts(), (V{"0"}));
  EXPECT_EQ(combo(Key::PageUp).display_parts(), (V{"PageUp"}));
  EXPECT_EQ(combo(Key::Delete).display_parts(), (V{"Del"}));
}

TEST(KeyComboStructured, NamesKeyAndAllFlags) {
  EXPECT_EQ(combo(Key::Z, true).structured(),
            "KeyCombo { key: Z, modifiers: KeyModifiers { alt: false, ctrl: false, shift: false, mac_cmd: false, "
            "command: true } }");
  EXPECT_EQ(combo(Key::Num5, false, true).structured(),
            "KeyCombo { key: Num5, modifiers: KeyModifiers { alt: false, ctrl: false, shift: true, mac_cmd: false, "
            "command: false } }");
}

TEST(DefaultBindings, CarryOnlyTheNamedModifiers) {
  EXPECT_EQ(default_bindings(ShortcutAction::SplitAtPlayhead),
            (std::vector<KeyCombo>{combo(Key::S), combo(Key::B, true)}));
  EXPECT_EQ(default_bindings(ShortcutAction::Delete),
            (std::vector<KeyCombo>{combo(Key::Delete), combo(Key::Backspace), combo(Key::D)}));
  EXPECT_EQ(default_bindings(ShortcutAction::Redo),
            (std::vector<KeyCombo>{combo(Key::Z, true, true), combo(Key::Y, true)}));
  EXPECT_TRUE(default_bindings(ShortcutAction::SaveProjectAs).empty());
  for (ShortcutAction a : all_shortcut_actions()) {
    // Holds for the whole table: defaults use command, never ctrl or mac_cmd.
    for (const KeyCombo& c : default_bindings(a)) EXPECT_FALSE(c.modifiers.ctrl || c.modifiers.mac_cmd);
    // SaveProjectAs is the one action allowed to have no default; a new action without a binding
    // fails here.
    if (a != ShortcutAction::SaveProjectAs) {
      EXPECT_FALSE(default_bindings(a).empty()) << keymap_name(a);
    }
  }
}

}  // namespace
}  // namespace quarn::core
