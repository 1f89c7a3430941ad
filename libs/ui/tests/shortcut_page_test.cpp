// The Shortcuts page: its rows as data, the requests carried out on the editor model,
// and the page itself in the headless harness beside the settings window's modal
// rules (Escape, the rebinding capture), with keymap.json on disk.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/core/input/keymap.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/sdl_keys.hpp"
#include "quarn/ui/settings_ui/shortcut_rows.hpp"
#include "quarn/ui/settings_ui/shortcuts_page.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

using core::Key;
using core::KeyCombo;
using core::ShortcutAction;

// Flattens the sections into one list in display order, so that a test can compare it with a plain
// vector whatever the section borders are.
std::vector<ShortcutAction> listed(const ShortcutEditorRows& rows) {
  std::vector<ShortcutAction> out;
  for (const ShortcutSection& s : rows.sections)
    for (const ShortcutRow& r : s.rows) out.push_back(r.action);
  return out;
}

// Passes the search through shortcut_filter_text first, which trims and lower-cases it, so tests
// can hand in text as a user would type it. The default keymap goes in last as the factory side
// against which a row counts as modified.
ShortcutEditorRows rows_for(const core::Keymap& keymap, std::string_view search,
                            std::optional<core::ShortcutCategory> shown = std::nullopt) {
  return shortcut_editor_rows(keymap, shown, shortcut_filter_text(search), std::nullopt, core::default_keymap());
}

KeyCombo plain(Key key) { return KeyCombo{key, {}}; }

// A letter that no factory binding uses without modifiers.
Key free_letter() {
  // Tries each letter on SaveProjectAs, which has no factory binding, so a refusal by set_bindings
  // can only come from another action holding the letter. The loop relies on the enumerators from
  // Key::A to Key::Z being consecutive.
  const core::Keymap factory = core::default_keymap();
  for (int k = static_cast<int>(Key::A); k <= static_cast<int>(Key::Z); ++k) {
    const auto key = static_cast<Key>(k);
    // A new copy for each attempt, so that one trial leaves nothing behind for the next.
    core::Keymap probe = factory;
    if (probe.set_bindings(core::ShortcutAction::SaveProjectAs, {plain(key)})) return key;
  }
  // ADD_FAILURE marks the test as failed but does not return, and the fatal ASSERT macros cannot
  // be used in a function with a result, so a key still has to be returned.
  ADD_FAILURE() << "every letter is bound";
  return Key::A;
}

TEST(ShortcutRows, FactoryKeymapListsEveryPresentActionStripedAcrossSections) {
  const ShortcutEditorRows rows = rows_for(core::default_keymap(), "");
  const auto actions = listed(rows);
  EXPECT_EQ(actions.size(), 38u);
  // The factory keymap has no entry for this action, and an action without an entry gets no row.
  EXPECT_EQ(std::ranges::count(actions, ShortcutAction::SaveProjectAs), 0);
  ASSERT_EQ(rows.sections.size(), 5u);
  // The stripe number runs on from one section to the next. If the first section had 3 rows, the
  // first row of the second would carry 3, not 0, which keeps the alternation unbroken.
  std::size_t stripe = 0;
  for (const ShortcutSection& s : rows.sections) {
    for (const ShortcutRow& r : s.rows) {
      EXPECT_EQ(r.stripe, stripe++);
      EXPECT_EQ(core::category(r.action), s.category);
      EXPECT_FALSE(r.modified) << core::display_name(r.action);
    }
    // Within a section, in keymap-name order.
    EXPECT_TRUE(std::ranges::is_sorted(s.rows, {}, [](const ShortcutRow& r) { return core::keymap_name(r.action); }));
  }
}

TEST(ShortcutRows, ModifiedComparesLengthOrderAndEveryField) {
  const KeyCombo z{Key::Z, {.ctrl = true}};
  KeyCombo z_cmd = z;
  z_cmd.modifiers.command = true;
  struct Case {
    std::vector<KeyCombo> current, factory;
    bool modified;
  };
  // The lists are compared position by position: the same two keys in another order count as
  // modified, and so does a list that is merely the start of the other.
  const Case cases[] = {
      {{}, {}, false},
      {{z}, {z}, false},
      {{z}, {z_cmd}, true},  // one press triggers both, yet the stored fields differ
      {{plain(Key::A), plain(Key::B)}, {plain(Key::B), plain(Key::A)}, true},
      {{plain(Key::A)}, {plain(Key::A), plain(Key::B)}, true},
      {{}, {plain(Key::A)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(bindings_modified(c.current, c.factory), c.modified);

  // An action without factory entry counts as having an empty list.
  core::Keymap keymap = core::default_keymap();
  // An empty entry is enough to make the action present in the keymap, so it gets a row. Both
  // sides then count as empty lists and the row is not marked as modified.
  keymap.bindings[ShortcutAction::SaveProjectAs] = {};
  const auto rows = rows_for(keymap, "save project as");
  ASSERT_EQ(listed(rows), std::vector{ShortcutAction::SaveProjectAs});
  EXPECT_FALSE(rows.sections[0].rows[0].modified);
}

TEST(ShortcutRows, FilterTrimsLowerCasesAndMatchesJoinedKeyLabels) {
  const core::Keymap keymap = core::default_keymap();
  // Trimmed and lower-cased, the search becomes "ctrl+s". That is the label of one shortcut and
  // also the beginning of "ctrl+shift+z", so both actions are found.
  const auto ctrl_s = listed(rows_for(keymap, "  Ctrl+S "));
  EXPECT_NE(std::ranges::find(ctrl_s, ShortcutAction::SaveProject), ctrl_s.end());
  EXPECT_NE(std::ranges::find(ctrl_s, ShortcutAction::Redo), ctrl_s.end());  // Ctrl+Shift+Z

  // Spaces and tabs alone trim down to an empty search, which lists all 38 rows.
  EXPECT_EQ(listed(rows_for(keymap, " \t  ")).size(), 38u);
  EXPECT_TRUE(rows_for(keymap, "no such shortcut anywhere").empty());

  // A category without a match has no section; a chosen category shows only itself.
  const auto undo = rows_for(keymap, "undo");
  ASSERT_EQ(undo.sections.size(), 1u);
  EXPECT_EQ(undo.sections[0].category, core::ShortcutCategory::Project);
  // The text does match, but in the Project category, so limiting the list to Playback leaves
  // nothing.
  EXPECT_TRUE(rows_for(keymap, "undo", core::ShortcutCategory::Playback).empty());
}

// Works on the editor reached through the static app_, whose state can outlast a single test.
// SetUp therefore puts back each field that the tests change through requests and removes the
// keymap file, so that a missing file afterwards means that the test saved nothing.
class ShortcutRequests : public testing::EditorSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    app().keymap = core::default_keymap();
    app().view.capturing_shortcut.reset();
    app().view.shortcut_message.reset();
    app().view.shortcut_search.clear();
    app().view.shortcut_category.reset();
    app().edit.status_line.clear();
    std::filesystem::remove(keymap_file());
  }
  static Editor& app() { return *app_; }
  static std::filesystem::path keymap_file() { return core::settings::config_root() / core::kKeymapFileName; }
  // Empty when the file cannot be read and also when its JSON is rejected. A match with an
  // expected keymap thus shows both that the file was written and that it parses back to the same
  // bindings.
  static std::optional<core::Keymap> on_disk() {
    auto bytes = platform::read_whole_file(keymap_file());
    if (!bytes) return std::nullopt;
    auto keymap = core::Keymap::from_json_checked(*bytes);
    if (!keymap) return std::nullopt;
    return *keymap;
  }
  // Uses at rather than the index operator, because a lookup must not add an entry to the keymap
  // that is being compared.
  static const std::vector<KeyCombo>& bound(ShortcutAction a) { return app().keymap.bindings.at(a); }
};

TEST_F(ShortcutRequests, RestoringOneActionBringsBackItsFactoryListInOrder) {
  const Key free = free_letter();
  ASSERT_TRUE(app().keymap.set_bindings(ShortcutAction::Delete, {plain(free)}));
  // Calls shortcut_editor_rows directly, without the trimming and lower-casing of rows_for, so the
  // search text is given in its final lower-case form.
  const auto rows = shortcut_editor_rows(app().keymap, core::ShortcutCategory::Editing, "delete (lift)", std::nullopt,
                                         core::default_keymap());
  ASSERT_EQ(listed(rows), std::vector{ShortcutAction::Delete});
  EXPECT_EQ(rows.sections[0].rows[0].combos, std::vector{plain(free)});
  EXPECT_TRUE(rows.sections[0].rows[0].modified);

  // Left over on purpose, to show that a restore that succeeds clears the message of an earlier
  // refusal.
  app().view.shortcut_message = "an older refusal";
  carry_out_shortcut_requests(app().edit, app().view, app().keymap, {.restore = ShortcutAction::Delete});
  EXPECT_EQ(bound(ShortcutAction::Delete), (std::vector{plain(Key::Delete), plain(Key::Backspace), plain(Key::D)}));
  EXPECT_FALSE(app().view.shortcut_message);
  EXPECT_EQ(on_disk(), core::default_keymap());
}

TEST_F(ShortcutRequests, RestoreRefusedByAConflictKeepsTheBindingAndSaysWhy) {
  // The order matters: Split at Playhead has to give up S before Undo can take it, since
  // set_bindings refuses a combination that another action holds. Restoring Split at Playhead then
  // wants S back and collides with Undo.
  ASSERT_TRUE(app().keymap.set_bindings(ShortcutAction::SplitAtPlayhead, {plain(Key::Q)}));
  ASSERT_TRUE(app().keymap.set_bindings(ShortcutAction::Undo, {plain(Key::S)}));
  const core::Keymap before = app().keymap;
  carry_out_shortcut_requests(app().edit, app().view, app().keymap, {.restore = ShortcutAction::SplitAtPlayhead});
  EXPECT_EQ(app().keymap, before);
  ASSERT_TRUE(app().view.shortcut_message);
  const std::string& message = *app().view.shortcut_message;
  EXPECT_TRUE(message.starts_with("Cannot restore the default for Split at Playhead: Duplicate keybinding")) << message;
  EXPECT_NE(message.find("Undo"), std::string::npos) << message;
  EXPECT_FALSE(on_disk());  // nothing was saved
}

TEST_F(ShortcutRequests, CaptureRequestsAndResetToDefaults) {
  app().view.shortcut_message = "stale";
  carry_out_shortcut_requests(app().edit, app().view, app().keymap, {.capture = ShortcutAction::Undo});
  EXPECT_EQ(app().view.capturing_shortcut, ShortcutAction::Undo);
  EXPECT_FALSE(app().view.shortcut_message);
  // The request is filled but names no action, which ends the capture. The inner optional is
  // spelled out because a bare empty value would leave the request itself unset.
  carry_out_shortcut_requests(app().edit, app().view, app().keymap, {.capture = std::optional<ShortcutAction>{}});
  EXPECT_FALSE(app().view.capturing_shortcut);

  ASSERT_TRUE(app().keymap.set_bindings(ShortcutAction::Undo, {plain(free_letter())}));
  // Written straight into the map to add an entry that the factory keymap lacks. The comparison
  // below holds only if the reset drops this entry as well as putting Undo's keys back.
  app().keymap.bindings[ShortcutAction::SaveProjectAs] = {plain(Key::F12)};
  app().view.shortcut_message = "stale";
  carry_out_shortcut_requests(app().edit, app().view, app().keymap, {.reset_all = true});
  EXPECT_EQ(app().keymap, core::default_keymap());
  EXPECT_EQ(app().edit.status_line, "Keyboard shortcuts restored to defaults");
  EXPECT_FALSE(app().view.shortcut_message);
  EXPECT_EQ(on_disk(), core::default_keymap());
}

// The settings window on its Shortcuts section, drawn with the modal step as the
// frame loop runs it (Escape and the rebinding capture handled there).
struct PageScreen {
  Editor& app;
  testing::Harness h{{ImVec2(1200.0f, 900.0f)}};
  core::KeyInput keys;  // for the next frame only
  explicit PageScreen(Editor& a) : app(a) {
    app.view.dialogs.settings = true;
    app.view.settings_section = SettingsSection::Shortcuts;
    // The callback captures this, so a PageScreen has to stay where it was built; a copied or
    // moved one would keep drawing through the old object.
    h.set_ui([this] {
      FrameInput input;
      // Takes the events and leaves the queue empty, so each key press is delivered once. If
      // Escape stayed queued, the press that ends a capture would close the window in the next
      // frame.
      input.keys = std::exchange(keys, {});
      show_modal_dialogs(app, input, nullptr);
    });
    h.frames(4);  // a window that sizes itself is measured first, then centred
  }
  // Queues the event and runs the frame that consumes it, so the effect on the editor can be
  // checked as soon as this returns.
  void press(core::KeyEvent e) {
    keys.events.push_back(e);
    h.frame();
  }
  void click_hover(std::string_view hover) {
    const ItemRecord* found = nullptr;
    for (const ItemRecord& r : h.items().items())
      if (r.hover_text == hover) found = &r;
    // A fatal assertion returns from this helper only. The calling test is marked as failed but
    // carries on with its next line.
    ASSERT_NE(found, nullptr) << hover;
    h.move_to(found->centre());
    ImGui::GetIO().MouseDown[0] = true;
    h.frame();
    ImGui::GetIO().MouseDown[0] = false;
    h.frame();
  }
  // Looks at what has been drawn, so after a change of state a test first runs another frame
  // before asking for the new text.
  bool says(std::string_view text) { return testing::has_text(h.draw_data(), text); }
};

// Adds nothing of its own; it gives the page tests a separate suite name while keeping the same
// reset before each test.
class ShortcutPage : public ShortcutRequests {};

TEST_F(ShortcutPage, ConflictingCaptureIsRejectedAndUndoKeepsItsKeys) {
  PageScreen s(app());
  app().view.shortcut_search = "undo";
  s.h.frames(4);  // the window takes the list's new height and centres again
  s.h.click("Undo.rebind");
  ASSERT_EQ(app().view.capturing_shortcut, ShortcutAction::Undo);
  s.h.frame();
  EXPECT_TRUE(s.says("Press key combination for: Undo"));
  EXPECT_TRUE(s.says("Press keys..."));

  // X is already taken, so the press ends the capture without binding anything. The refusal shows
  // up twice, as "Rejected: " in the status line and as "Conflict: " in the page's message.
  s.press({Key::X, true, false, {}});  // Ripple Delete holds X
  EXPECT_FALSE(app().view.capturing_shortcut);
  EXPECT_TRUE(app().edit.status_line.starts_with("Rejected: ")) << app().edit.status_line;
  ASSERT_TRUE(app().view.shortcut_message);
  EXPECT_TRUE(app().view.shortcut_message->starts_with("Conflict: ")) << *app().view.shortcut_message;
  EXPECT_EQ(bound(ShortcutAction::Undo), core::default_keymap().bindings.at(ShortcutAction::Undo));
  s.h.frame();
  EXPECT_TRUE(s.says("Conflict: Duplicate keybinding detected"));

  // Dismissing clears the message only. No file may exist at the end, because neither the refused
  // capture nor the dismissal saves the keymap.
  s.click_hover("Dismiss error");
  EXPECT_FALSE(app().view.shortcut_message);
  EXPECT_FALSE(on_disk());
}

TEST_F(ShortcutPage, EscapeEndsTheCaptureThenClosesTheWindowAndShiftAloneWaits) {
  PageScreen s(app());
  app().view.shortcut_search = "undo";
  s.h.frames(4);  // the window takes the list's new height and centres again
  s.h.click("Undo.rebind");
  ASSERT_EQ(app().view.capturing_shortcut, ShortcutAction::Undo);

  // A press of Shift alone is no key event of the frame, so the capture waits.
  SDL_KeyboardEvent shift{};
  shift.type = SDL_KEYDOWN;
  shift.state = SDL_PRESSED;
  shift.keysym.sym = SDLK_LSHIFT;
  shift.keysym.mod = KMOD_LSHIFT;
  // PageScreen feeds key events directly and never passes through SDL, so the conversion is
  // checked by itself here. The frames that follow run without any event, which is what a lone
  // Shift press amounts to.
  EXPECT_FALSE(key_event_from_sdl(shift));
  s.h.frames(3);
  EXPECT_EQ(app().view.capturing_shortcut, ShortcutAction::Undo);

  // The first Escape is used up by the capture and leaves the window open; only the second one,
  // with no capture under way, closes it. The unchanged keymap shows that Escape was not bound
  // either.
  s.press({Key::Escape, true, false, {}});
  EXPECT_FALSE(app().view.capturing_shortcut);
  EXPECT_TRUE(app().view.dialogs.settings);
  s.press({Key::Escape, true, false, {}});
  EXPECT_FALSE(app().view.dialogs.settings);
  EXPECT_EQ(app().keymap, core::default_keymap());
}

TEST_F(ShortcutPage, KeyWithoutTextFormIsRefusedAndTheFileStaysAsItWas) {
  const Key free = free_letter();
  ASSERT_TRUE(app().keymap.set_bindings(ShortcutAction::Undo, {plain(free)}));
  // save_keymap gives a false result on success, so this line both writes the file and requires
  // that it worked. The file needs to exist beforehand for the comparison at the end.
  ASSERT_FALSE(core::save_keymap(app().keymap, core::settings::config_root()));
  const auto before = platform::read_whole_file(keymap_file());
  ASSERT_TRUE(before);
  PageScreen s(app());
  app().view.shortcut_search = "undo";
  s.h.frames(4);  // the window takes the list's new height and centres again
  s.h.click("Undo.rebind");
  s.press({Key::F1, true, false, {}});
  EXPECT_FALSE(app().view.capturing_shortcut);
  ASSERT_TRUE(app().view.shortcut_message);
  EXPECT_EQ(*app().view.shortcut_message, "The key F1 cannot be used in a shortcut");
  EXPECT_EQ(bound(ShortcutAction::Undo), std::vector{plain(free)});
  // Compares raw bytes instead of parsed keymaps, so a rewrite that changed only the layout of the
  // file would be noticed too.
  const auto after = platform::read_whole_file(keymap_file());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
}

TEST_F(ShortcutPage, RowsShowResetOnlyWhenModifiedAndResetToDefaultsSavesAtOnce) {
  // Changed before the page opens, so exactly one of the listed rows differs from its factory
  // bindings and offers a reset.
  ASSERT_TRUE(app().keymap.set_bindings(ShortcutAction::Undo, {plain(free_letter())}));
  PageScreen s(app());
  app().view.shortcut_search = "undo";
  s.h.frames(4);  // the window takes the list's new height and centres again
  int resets = 0;
  for (const ItemRecord& r : s.h.items().items()) resets += r.hover_text == "Reset this shortcut to default";
  EXPECT_EQ(resets, 1);  // Undo's row, not Redo's

  s.h.click("Reset to Defaults");
  EXPECT_EQ(app().keymap, core::default_keymap());
  EXPECT_EQ(app().edit.status_line, "Keyboard shortcuts restored to defaults");
  // The file is checked with the window still open: the button saves by itself, without waiting
  // for the dialog to close.
  EXPECT_EQ(on_disk(), core::default_keymap());
}

TEST_F(ShortcutPage, CategoryToggleSecondClickReturnsToAllAndClearSearchEmptiesIt) {
  PageScreen s(app());
  s.h.click("shortcut_category.Playback");
  EXPECT_EQ(app().view.shortcut_category, core::ShortcutCategory::Playback);
  // Choosing a shortcut category filters the list and must not move the window to another settings
  // section.
  EXPECT_EQ(app().view.settings_section, SettingsSection::Shortcuts);
  // The shorter list changes the window's height and position, so the layout settles before the
  // button is clicked again at its new place.
  s.h.frames(4);
  s.h.click("shortcut_category.Playback");
  EXPECT_FALSE(app().view.shortcut_category);

  // No action matches this text, so the page shows its notice in place of rows, and the clear
  // button has something to empty.
  app().view.shortcut_search = "zzzz";
  s.h.frames(4);
  EXPECT_TRUE(s.says("No shortcuts match the current filter."));
  s.click_hover("Clear search");
  EXPECT_TRUE(app().view.shortcut_search.empty());
}

}  // namespace
}  // namespace quarn::ui
