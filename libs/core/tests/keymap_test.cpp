/*
 * Follows shortcuts from text to fired action: the built-in defaults, the JSON form, conflict
 * detection, the matching of one frame's key events, and the file on disk. A keymap is built
 * either by assigning to its bindings map, which checks nothing, or through from_json_checked and
 * set_bindings, which refuse a combination that would fire two actions. The key helpers serve both
 * sides: combo makes stored bindings, press makes the events matched against them. Tests that
 * touch the disk share a fixture that owns a scratch folder.
 */
#include "quarn/core/input/keymap.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/testing/scratch_dir.hpp"

namespace quarn::core {
namespace {

namespace fs = std::filesystem;
using Action = ShortcutAction;

// The parse result is dereferenced without a check, so text must be a combination the parser
// accepts.
KeyCombo combo(std::string_view text) { return *parse_key_combo(text); }

// The true is the pressed flag; a case that needs a release spells out its KeyEvent by hand.
KeyEvent press(Key key, KeyModifiers m = {}, bool repeat = false) { return KeyEvent{key, true, repeat, m}; }

KeyModifiers ctrl_held() {  // what the window layer reports while Ctrl is down
  KeyModifiers m;
  // Both flags are set together, so one press can satisfy a binding written with Cmd and one
  // written with Ctrl.
  m.ctrl = true;
  m.command = true;
  return m;
}

TEST(DefaultKeymap, ThirtyEightEntriesWithoutConflict) {
  const Keymap k = default_keymap();
  EXPECT_EQ(k.bindings.size(), 38u);
  // SaveProjectAs has no default entry. Other tests rely on that when they add it as the 39th
  // action or give it a free combination.
  EXPECT_FALSE(k.bindings.contains(Action::SaveProjectAs));
  // Vectors compare element by element, so the order of the alternatives is checked as well.
  EXPECT_EQ(k.bindings.at(Action::Delete), (std::vector<KeyCombo>{combo("Delete"), combo("Backspace"), combo("D")}));
  EXPECT_EQ(k.find_conflict(), std::nullopt);
}

TEST(KeymapJson, EveryDefaultBindingRoundTrips) {
  const Keymap k = default_keymap();
  const auto text = k.to_json();
  ASSERT_TRUE(text);
  // Pins the layout: action names four spaces deep, combinations six, one to a line.
  EXPECT_NE(text->find("\n    \"Undo\": [\n      \"Cmd+Z\"\n    ],"), std::string::npos) << *text;
  EXPECT_NE(text->back(), '\n');
  auto back = Keymap::from_json_checked(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, k);
}

TEST(KeymapJson, SmallestFileAndEmptyList) {
  Keymap k;
  EXPECT_EQ(*k.to_json(), "{\n  \"bindings\": {}\n}");
  // An action with an empty list differs from an absent one: it is written out and has to survive
  // reading back.
  k.bindings[Action::SaveProjectAs] = {};
  EXPECT_EQ(*k.to_json(), "{\n  \"bindings\": {\n    \"SaveProjectAs\": []\n  }\n}");
  EXPECT_EQ(*Keymap::from_json_checked(*k.to_json()), k);
}

TEST(KeymapJson, AcceptedShapes) {
  struct Case {
    std::string_view text;
    Keymap expected;
  };
  Keymap only_undo;
  only_undo.bindings[Action::Undo] = {combo("Cmd+Z")};
  // Repeating a combination under one action is no conflict and is not collapsed. "cmd + z" parses
  // to the same combination as "Cmd+Z", which leaves two equal elements.
  Keymap undo_twice;
  undo_twice.bindings[Action::Undo] = {combo("Cmd+Z"), combo("Cmd+Z")};
  // When an action name is repeated the later list replaces the earlier, so Undo ends with U
  // alone. A repeated top-level "bindings" key is refused instead, as the next test shows.
  Keymap later_wins;
  later_wins.bindings[Action::Undo] = {combo("U")};
  // Unknown top-level keys are skipped whatever they nest, and the root may be an array of exactly
  // one element, the bindings object itself.
  const Case cases[] = {
      {R"({"bindings": {}})", Keymap{}},
      {R"({"bindings": {"Undo": ["Cmd+Z"]}})", only_undo},
      {R"({"bindings": {"Undo": ["Cmd+Z", "cmd + z"]}})", undo_twice},
      {R"({"extra": [1, {"x": null}], "bindings": {"Undo": ["Cmd+Z"]}})", only_undo},
      {R"([{"Undo": ["Cmd+Z"]}])", only_undo},
      {R"({"bindings": {"Undo": ["Cmd+Z"], "Undo": ["U"]}})", later_wins},
      {" \r\n\t{\"bindings\": {}}\n\t ", Keymap{}},
  };
  // Both readers must agree on accepted text; otherwise load_keymap could replace a good file with
  // the defaults unnoticed.
  for (const auto& c : cases) {
    auto k = Keymap::from_json_checked(c.text);
    ASSERT_TRUE(k) << c.text << ": " << k.error().message();
    EXPECT_EQ(*k, c.expected) << c.text;
    EXPECT_EQ(load_keymap(c.text), c.expected) << c.text;
  }
  // An accepted file without bindings means no shortcuts at all. Space plays and pauses by
  // default, so a fallback to the factory keymap would show here.
  EXPECT_TRUE(load_keymap(R"({"bindings": {}})").triggered_actions({{press(Key::Space)}, {}}).empty());
}

TEST(KeymapJson, RefusedFilesFallBackToTheFactoryKeymap) {
  // One bad entry refuses the whole file: a conflict, a name in the wrong case, an unknown key, a
  // wrong JSON type or a root of the wrong length. The result is then the complete default keymap,
  // with nothing merged in from the valid entries.
  const std::string_view cases[] = {
      R"({"bindings": {"Undo": ["Cmd+Z"], "Redo": ["Cmd+Z"]}})",
      R"({"bindings": {"undo": ["Cmd+Z"]}})",
      R"({"bindings": {"Undo": ["Cmd+5"]}})",
      R"({"bindings": {"Undo": "Cmd+Z"}})",
      R"({"bindings": {"Undo": [3]}})",
      R"({"bindings": []})",
      R"({"keys": {}})",
      R"({"bindings": {}, "bindings": {}})",
      R"([{}, {}])",
      R"([])",
      R"("bindings")",
      R"({"bindings": {}} x)",
      R"({"bindings": {)",
      "",
  };
  for (std::string_view text : cases) {
    auto k = Keymap::from_json_checked(text);
    ASSERT_FALSE(k) << text;
    EXPECT_EQ(load_keymap(text), default_keymap()) << text;
  }
  // The key parser's complaint is passed on behind a general prefix and names just the key part,
  // 5, not the whole "Cmd+5".
  EXPECT_EQ(Keymap::from_json_checked(R"({"bindings": {"Undo": ["Cmd+5"]}})").error().message(),
            "Serialization / Deserialization error: Unknown key: 5");
}

TEST(KeymapConflict, MessageNamesComboAndBothActions) {
  auto k = Keymap::from_json_checked(R"({"bindings": {"Undo": ["Cmd+Z"], "SaveProject": ["Cmd+Z"]}})");
  ASSERT_FALSE(k);
  // The whole message is compared, so the order in which the modifiers are printed is fixed too.
  // Cmd in the text sets command and leaves mac_cmd false.
  EXPECT_EQ(k.error().message(),
            "Duplicate keybinding detected: combination KeyCombo { key: Z, modifiers: KeyModifiers { alt: false, "
            "ctrl: false, shift: false, mac_cmd: false, command: true } } is mapped to both Undo and SaveProject");
}

TEST(KeymapConflict, CombinationsOnePressWouldRunTogetherConflict) {
  // Ctrl+Z as captured (ctrl and command) and as hand-written (ctrl alone) both fire
  // on the same press as Cmd+Z, so none of them may sit beside it on another action.
  for (std::string_view other : {"Cmd+Ctrl+Z", "Ctrl+Z"}) {
    Keymap k;
    k.bindings[Action::Undo] = {combo("Cmd+Z")};
    k.bindings[Action::Redo] = {combo(other)};
    const auto conflict = k.find_conflict();
    ASSERT_TRUE(conflict) << other;
    EXPECT_EQ(conflict->action1, Action::Undo);
    EXPECT_EQ(conflict->action2, Action::Redo);
    // The reported combination is the one held by the second action, not the Cmd+Z it collides
    // with.
    EXPECT_EQ(conflict->combo, combo(other));
  }
  // Sharing the key is not enough for a conflict: these three differ from Cmd+Z in modifiers that
  // matching tells apart.
  Keymap distinct;
  distinct.bindings[Action::Undo] = {combo("Cmd+Z")};
  distinct.bindings[Action::Redo] = {combo("Z"), combo("Alt+Z"), combo("Cmd+Shift+Z")};
  EXPECT_EQ(distinct.find_conflict(), std::nullopt);
}

TEST(KeymapEdit, RefusesKeysWithoutTextFormAndConflicts) {
  Keymap k = default_keymap();
  // Home has no text form, so the combination is built directly instead of through combo().
  KeyCombo home{Key::Home, {}};
  auto refused = k.set_bindings(Action::SaveProjectAs, {home});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "The key Home cannot be used in a shortcut");
  EXPECT_FALSE(k.set_bindings(Action::SaveProjectAs, {combo("Cmd+S")}));
  // Both refusals leave the keymap as it was, without even an empty SaveProjectAs entry.
  EXPECT_EQ(k, default_keymap());
  ASSERT_TRUE(k.set_bindings(Action::SaveProjectAs, {combo("Cmd+Shift+S")}));
  EXPECT_EQ(k.bindings.at(Action::SaveProjectAs), (std::vector<KeyCombo>{combo("Cmd+Shift+S")}));
  // Even a keymap filled by hand is never written as text its reader refuses.
  Keymap raw;
  raw.bindings[Action::Undo] = {home};
  EXPECT_FALSE(raw.to_json());
}

TEST(KeymapMatching, FrameEventsYieldExactlyTheExpectedActions) {
  const Keymap k = default_keymap();
  KeyModifiers shift;
  shift.shift = true;
  KeyModifiers alt;
  alt.alt = true;
  struct Case {
    const char* name;
    KeyInput input;
    std::vector<ShortcutAction> expected;
  };
  // Results follow the order of the map, not of the presses: L before J still lists ShuttleReverse
  // first. An action appears once however many events reach it, so ArrowRight, its auto-repeat and
  // Period together give a single StepFrameForward.
  const Case cases[] = {
      {"nothing", {{}, {}}, {}},
      {"space", {{press(Key::Space)}, {}}, {Action::PlayPause}},
      {"shift space", {{press(Key::Space, shift)}, shift}, {Action::PlayAroundEdit}},
      {"ctrl z", {{press(Key::Z, ctrl_held())}, ctrl_held()}, {Action::Undo}},
      {"plain z is no undo", {{press(Key::Z)}, {}}, {}},
      {"ctrl shift z",
       {{press(Key::Z)},
        [] {
          // The press in this case carries no modifiers of its own, so Redo can fire only through
          // the modifiers given for the whole frame.
          auto m = ctrl_held();
          m.shift = true;
          return m;
        }()},
       {Action::Redo}},
      {"alt equals", {{press(Key::Equals, alt)}, alt}, {Action::ZoomInVertical}},
      {"release only", {{KeyEvent{Key::Space, false, false, {}}}, {}}, {}},
      {"two keys in order of the map",
       {{press(Key::L), press(Key::J)}, {}},
       {Action::ShuttleReverse, Action::ShuttleForward}},
      {"auto-repeat counts, once per action",
       {{press(Key::ArrowRight), press(Key::ArrowRight, {}, true), press(Key::Period)}, {}},
       {Action::StepFrameForward}},
      {"mac command alone is not command",
       {{press(Key::Z)},
        [] {
          // Bindings written with Cmd look at the command flag; mac_cmd by itself does not stand
          // in for it.
          KeyModifiers m;
          m.mac_cmd = true;
          return m;
        }()},
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(k.triggered_actions(c.input), c.expected) << c.name;
}

TEST(KeymapMatching, HandWrittenCtrlFiresOnCtrlNotOnThePlainKey) {
  Keymap k;
  k.bindings[Action::SaveProject] = {combo("Ctrl+S")};
  // The held state has command set as well as ctrl, one flag more than the binding names, and the
  // match has to tolerate that.
  EXPECT_EQ(k.triggered_actions({{press(Key::S, ctrl_held())}, ctrl_held()}), (std::vector{Action::SaveProject}));
  // If matching ignored ctrl, the binding would shrink to a bare S and fire on the plain key.
  EXPECT_TRUE(k.triggered_actions({{press(Key::S)}, {}}).empty());
}

TEST(KeymapSorted, ByKeymapName) {
  Keymap k = default_keymap();
  // An empty list still counts as an entry, which raises the 38 defaults to 39.
  k.bindings[Action::SaveProjectAs] = {};
  const auto entries = k.sorted_entries();
  ASSERT_EQ(entries.size(), 39u);
  EXPECT_EQ(entries.front().first, Action::AddMarker);
  EXPECT_EQ(entries.back().first, Action::ZoomToSelection);
  // Starts at 1 so that each entry has a predecessor; the strict comparison also rules out two
  // equal names.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LT(keymap_name(entries[i - 1].first), keymap_name(entries[i].first));
  }
}

// GoogleTest builds a new fixture object for each test, so the tests do not see one another's
// files.
class KeymapFile : public ::testing::Test {
 protected:
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the test reads it.
  void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  // A missing file and an empty one both give an empty string, so callers that care must check
  // existence separately.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  quarn::test::ScratchDir scratch_{"keymap-test"};
  // Must stay below scratch_: members are initialised in declaration order, and this one calls
  // path() on it.
  const fs::path dir_ = scratch_.path();
};

TEST_F(KeymapFile, SaveThenLoadGivesAnEqualKeymap) {
  Keymap k = default_keymap();
  ASSERT_TRUE(k.set_bindings(Action::SaveProjectAs, {combo("Cmd+Shift+S")}));
  // Neither level exists yet, so the save has to create both folders.
  const fs::path config = dir_ / "not-yet" / "config";
  EXPECT_EQ(save_keymap(k, config), std::nullopt);
  EXPECT_EQ(load_keymap_file(config), k);
  EXPECT_FALSE(fs::exists(config / "keymap.json.invalid"));
}

TEST_F(KeymapFile, MissingOrUnreadableFileGivesTheFactoryKeymapSilently) {
  EXPECT_EQ(load_keymap_file(dir_), default_keymap());
  fs::create_directories(dir_ / "keymap.json");  // not a regular file
  // A directory in the file's place is treated like an absent file, without a warning, unlike a
  // read that starts and then fails.
  const LoadedKeymap loaded = read_keymap_file(dir_);
  EXPECT_EQ(loaded.keymap, default_keymap());
  EXPECT_FALSE(loaded.warning);
}

TEST_F(KeymapFile, ReadErrorGivesTheFactoryKeymapWithAWarning) {
  // Reading /proc/self/mem from offset 0 fails with EIO: a stand-in for a failing disk.
  fs::create_symlink("/proc/self/mem", dir_ / "keymap.json");
  // The link leads to something that passes for a regular file, so the failure comes from the read
  // itself and not from the earlier check of the file type.
  const LoadedKeymap loaded = read_keymap_file(dir_);
  EXPECT_EQ(loaded.keymap, default_keymap());
  ASSERT_TRUE(loaded.warning);
  EXPECT_NE(loaded.warning->find("Could not read"), std::string::npos) << *loaded.warning;
  // A failed read yields no content to preserve, so no copy is put aside.
  EXPECT_FALSE(fs::exists(dir_ / "keymap.json.invalid"));
  EXPECT_EQ(load_keymap_file(dir_), default_keymap());
}

TEST_F(KeymapFile, MalformedFileIsKeptToo) {
  // This is well-formed JSON; it is the key parser that rejects F5.
  write(dir_ / "keymap.json", "{\"bindings\": {\"Undo\": [\"Cmd+F5\"]}}");
  const LoadedKeymap loaded = read_keymap_file(dir_);
  EXPECT_EQ(loaded.keymap, default_keymap());
  ASSERT_TRUE(loaded.warning);
  EXPECT_NE(loaded.warning->find("Serialization / Deserialization error: Unknown key: F5"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "keymap.json.invalid"));
}

TEST_F(KeymapFile, RefusedFileIsKeptBesideBeforeASaveOverwritesIt) {
  const std::string bad = R"({"bindings": {"Undo": ["Cmd+Z"], "Redo": ["Cmd+Z"]}})";
  write(dir_ / "keymap.json", bad);
  const LoadedKeymap loaded = read_keymap_file(dir_);
  EXPECT_EQ(loaded.keymap, default_keymap());
  ASSERT_TRUE(loaded.warning);
  EXPECT_NE(loaded.warning->find((dir_ / "keymap.json").string()), std::string::npos) << *loaded.warning;
  EXPECT_NE(loaded.warning->find("Duplicate keybinding detected: combination KeyCombo { key: Z"), std::string::npos)
      << *loaded.warning;
  EXPECT_EQ(read(dir_ / "keymap.json"), bad);  // untouched until a save
  // This second load finds the copy made by the first one already in place and has to leave it
  // intact.
  const Keymap k = load_keymap_file(dir_);
  EXPECT_EQ(k, default_keymap());
  EXPECT_EQ(read(dir_ / "keymap.json.invalid"), bad);
  EXPECT_EQ(save_keymap(k, dir_), std::nullopt);
  // The save has replaced keymap.json, so this copy is now the one place where the refused text
  // survives.
  EXPECT_EQ(read(dir_ / "keymap.json.invalid"), bad);
  EXPECT_EQ(load_keymap_file(dir_), k);
}

TEST_F(KeymapFile, SaveFailureIsAStatusLine) {
  write(dir_ / "blocker", "x");  // a file where the folder should be
  // The folder cannot be created over a file of the same name. The returned text is the error;
  // success is nullopt.
  const auto status = save_keymap(default_keymap(), dir_ / "blocker");
  ASSERT_TRUE(status);
  // rfind from position 0 can match only at the start, making this a prefix test that leaves the
  // system's own reason open.
  EXPECT_EQ(status->rfind("Could not save shortcuts: ", 0), 0u) << *status;
}

}  // namespace
}  // namespace quarn::core
