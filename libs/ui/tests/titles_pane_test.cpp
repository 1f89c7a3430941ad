// The Titles & Art pane on the editor model through the headless harness: adding
// titles, the rows' rules and write-back (one undo step per change, drag or spell of
// typing), refused durations, deleting, and the Font row over a fixture font tree.
#include "quarn/ui/panes/titles/titles_pane.hpp"

#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "quarn/testing/fixture_fonts.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/widgets/font_picker.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/pane_harness.hpp"

namespace quarn::ui {
namespace {

using core::Time;

// The expected limits fit 0.21 of the size, with the size taken as at least 1 and the result held
// to 8: size 40 gives 8.4 and so 8, size 10 gives 2.1, and size 0 gives 0.21.
TEST(TitlesRules, OutlineRangeFollowsTheSize) {
  struct Case {
    float size, max, reset;
  };
  const Case cases[] = {{40.0f, 8.0f, 2.0f}, {10.0f, 2.1f, 2.0f}, {5.0f, 1.05f, 1.05f}, {0.0f, 0.21f, 0.21f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_FLOAT_EQ(title_outline_max(c.size), c.max);
    // The reset value is the default outline of 2, or the limit where that is smaller; size 5
    // resets to 1.05. The hover text of the outline row is checked against the same rule further
    // down.
    EXPECT_FLOAT_EQ(std::min(title_outline_max(c.size), 2.0f), c.reset);
  }
}

// A component is held to 0..1, multiplied by 255 and cut, not rounded: 0.999 gives 254.7 and is
// stored as 254, 0.5 gives 127.5 and is stored as 127.
TEST(TitlesRules, ColourComponentsAreTruncated) {
  struct Case {
    float component;
    std::uint8_t stored;
  };
  for (const Case c : {Case{0.999f, 254}, Case{1.0f, 255}, Case{1.5f, 255}, Case{-0.2f, 0}, Case{0.5f, 127}}) {
    SCOPED_TRACE(c.component);
    EXPECT_EQ(title_colour_byte(c.component), c.stored);
  }
}

// Both slash and backslash separate path components, whatever the platform. An id with neither is
// shown whole.
TEST(TitlesRules, MissingFontShowsTheLastPathComponent) {
  EXPECT_EQ(missing_font_text("/usr/share/fonts/x.ttf"), "Missing: x.ttf");
  EXPECT_EQ(missing_font_text("C:\\Windows\\Fonts\\arial.ttf"), "Missing: arial.ttf");
  EXPECT_EQ(missing_font_text("quarn:font-gone-0000"), "Missing: quarn:font-gone-0000");
  // A style of just "Regular", in upper case here, is left out of the name; as part of a longer
  // style it stays.
  EXPECT_EQ(font_display_name("Shout", "REGULAR"), "Shout");
  EXPECT_EQ(font_display_name("Inter", "Regular Italic"), "Inter Regular Italic");
}

// Answers "Add image…" with the queued pick, a cancel when none is queued, or a failure.
struct NoDialogs final : platform::FileDialogs {
  // Counts open_file calls alone; the other dialogs don't touch it.
  int opened = 0;
  // Holds the filters of the latest open_file call, since each call clears the list first.
  std::vector<std::string> filter_names;
  // Good for one call: open_file takes it out, so the next call without a new pick is a cancel.
  std::optional<std::filesystem::path> pick;
  // Stays set once assigned, and wins over a queued pick, which is then left in place.
  std::optional<platform::DialogError> fail;
  platform::DialogChoice open_file(const std::string&, const std::vector<platform::FileFilter>& filters,
                                   const std::optional<std::filesystem::path>&) override {
    ++opened;
    filter_names.clear();
    for (const auto& f : filters) filter_names.push_back(f.name);
    // The failure is answered before the pick is taken, but after the call has been counted and
    // its filters noted.
    if (fail) return std::unexpected(*fail);
    return std::exchange(pick, std::nullopt);
  }
  // This and the two dialogs below answer as if the user had cancelled: an empty list or no path.
  platform::DialogChoices open_files(const std::string&, const std::vector<platform::FileFilter>&,
                                     const std::optional<std::filesystem::path>&) override {
    return std::vector<std::filesystem::path>{};
  }
  platform::DialogChoice save_file(const std::string&, const std::vector<platform::FileFilter>&,
                                   const std::optional<std::filesystem::path>&, const std::string&) override {
    return std::optional<std::filesystem::path>{};
  }
  platform::DialogChoice pick_folder(const std::string&, const std::optional<std::filesystem::path>&) override {
    return std::optional<std::filesystem::path>{};
  }
};

// The editor is reached through a static pointer and is not rebuilt by this class, so what one
// test leaves in it is there for the next. SetUp therefore replaces the project, history,
// selection, playhead and status line; state outside these, such as the font list, is up to the
// test that changes it.
class TitlesPane : public testing::EditorSuite {
 protected:
  // Two empty lanes; the playhead at 2 s.
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    // A new history, not an edit on the old one, so undo can't reach back into an earlier test.
    // Tests still compare depths relative to a count they take themselves.
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    // Cleared after the project is swapped, as the selection holds clip ids of the project that
    // was there before.
    set_selection(app().edit, app().document, {});
    app().edit.playhead = Time{2, 1};
    app().edit.status_line.clear();
    // The project was put in place directly and not through an edit, so the audio side is brought
    // in line by hand.
    resync_audio(app());
  }
  static Editor& app() { return *app_; }
  static std::size_t depth() { return app().edit.history.undo_depth(); }
  static const core::Sequence& seq() { return app().project().sequences[0]; }
  // Gives null when no track holds the id, which the delete test relies on. The pointer leads into
  // the current project, so look the clip up again after an edit or undo instead of keeping it.
  static const core::Clip* find(const std::string& id) {
    for (const core::Track& t : seq().tracks)
      for (const core::Clip& c : t.clips)
        if (c.id == id) return &c;
    return nullptr;
  }
  // For a title clip that exists: the result of find is used without a null check, and std::get
  // throws if the clip holds other content.
  static const core::Title& title(const std::string& id) {
    return std::get<core::TitleContent>(find(id)->content).title;
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. With nothing
  // selected it returns an empty string instead of reading begin() of an empty set.
  static std::string only_selected() {
    EXPECT_EQ(app().edit.selection.size(), 1u);
    return app().edit.selection.empty() ? "" : *app().edit.selection.begin();
  }
};

struct TitlesPaneUi : fixtures::PaneHarness {
  NoDialogs dialogs;
  // The callback keeps `this` and a reference to the editor, so the pane must stay where it was
  // built and the editor must outlive it. Two frames run before the constructor returns, so a test
  // can look items up at once.
  explicit TitlesPaneUi(Editor& app) : PaneHarness({460.0f, 1000.0f}) {
    harness.set_ui([&app, this] { titles_pane_ui(app, &dialogs); });
    harness.frames(2);
  }
};

TEST_F(TitlesPane, AddTitleTwiceGivesTwoClipsOnTwoTracks) {
  TitlesPaneUi pane(app());
  EXPECT_NE(pane.item("Add title"), nullptr);
  EXPECT_NE(pane.item("Add image\u2026"), nullptr);
  EXPECT_EQ(pane.item("size px.slider"), nullptr) << "no generated clip: no controls";

  const std::size_t steps = depth();
  pane.harness.click("Add title");
  pane.harness.frames(1);
  const std::string first = only_selected();
  // Idle frames keep two clicks on one button apart: Dear ImGui counts clicks close together in
  // time and place as a double click.
  pane.harness.frames(30);
  pane.harness.click("Add title");
  pane.harness.frames(1);
  const std::string second = only_selected();
  EXPECT_NE(first, second);
  // Finding the prefix at position 0 is a starts-with test, so the rest of the id may be anything.
  EXPECT_EQ(first.rfind("title-", 0), 0u) << first;
  EXPECT_EQ(depth(), steps + 2);
  EXPECT_EQ(app().edit.status_line, "Added title clip at playhead");

  const core::Clip* a = find(first);
  const core::Clip* b = find(second);
  ASSERT_TRUE(a && b);
  // The playhead doesn't move between the clicks, so both titles want 2 s to 7 s.
  EXPECT_EQ(a->timeline_start, (Time{2, 1}));
  EXPECT_EQ(a->timeline_duration(), (Time{5, 1}));
  const core::Title& t = title(first);
  EXPECT_EQ(t.text, "Title");
  EXPECT_EQ(t.font_size, 64.0f);
  EXPECT_EQ(t.outline_px, 2.0f);
  EXPECT_EQ(t.outline_color, (core::Rgba8{0, 0, 0, 255}));
  EXPECT_FALSE(t.font_path.has_value());
  // Overlapping in time, so on different tracks.
  std::size_t ta = 0, tb = 0;
  // Both indices start at 0, so if neither clip were found they would be equal and the check after
  // the loop would fail.
  for (std::size_t i = 0; i < seq().tracks.size(); ++i) {
    for (const core::Clip& c : seq().tracks[i].clips) {
      if (c.id == first) ta = i;
      if (c.id == second) tb = i;
    }
  }
  EXPECT_NE(ta, tb);
  // The list names both by their text; the controls show for the selected one.
  pane.harness.frames(1);
  EXPECT_NE(pane.item("size px.slider"), nullptr);
  // Add image… asks the dialog; a cancel changes nothing.
  const std::size_t before = depth();
  pane.harness.click("Add image\u2026");
  pane.harness.frames(1);
  // No pick is queued at this point, so the dialog answers with a cancel.
  EXPECT_EQ(pane.dialogs.opened, 1);
  EXPECT_EQ(pane.dialogs.filter_names, (std::vector<std::string>{"All supported media", "Video and audio", "Images"}));
  EXPECT_EQ(depth(), before);

  // A pick starts one import batch placed at the playhead.
  test::ScratchDir dir("titles-image");
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before the dialog hands out its path. Its content doesn't matter, as only the placement of the
  // batch is checked.
  std::ofstream(dir / "picture.png") << "not decoded here";
  pane.dialogs.pick = dir / "picture.png";
  const std::size_t batches = app().jobs.ingest.batches.size();
  pane.harness.frames(30);
  pane.harness.click("Add image\u2026");
  pane.harness.frames(1);
  ASSERT_EQ(app().jobs.ingest.batches.size(), batches + 1);
  // The last entry in key order is taken as the batch just started.
  const ImportBatch& batch = app().jobs.ingest.batches.rbegin()->second;
  EXPECT_EQ(batch.placement.kind, ImportPlacement::Kind::AtTime);
  EXPECT_EQ(batch.placement.at, (Time{2, 1}));

  // A dialog that cannot open says so under "Import failed".
  pane.dialogs.fail = platform::DialogError{platform::DialogError::Kind::NoBackend, {}};
  pane.harness.frames(30);
  pane.harness.click("Add image\u2026");
  pane.harness.frames(1);
  EXPECT_EQ(app().edit.status_line.rfind("Import failed", 0), 0u) << app().edit.status_line;
}

// The title is added before the pane and before the depth is read, so the counts cover the slider
// and field edits alone.
TEST_F(TitlesPane, SizeDragIsOneStepAndTheOutlineFollows) {
  add_title_clip(app().edit, app().document);
  const std::string id = only_selected();
  TitlesPaneUi pane(app());
  const std::size_t steps = depth();
  // The drag changes the value over ten frames but must leave one undo step, which a single undo
  // takes back to 64.
  pane.harness.drag("size px.slider", ImVec2(40.0f, 0.0f), 10);
  pane.harness.frames(2);
  EXPECT_GT(title(id).font_size, 64.0f);
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_TRUE(undo(app().edit));
  EXPECT_EQ(title(id).font_size, 64.0f);
  // Typing 100 passes through 1 (held at 8) and 10 on the way: still one step.
  pane.type_into("size px.value", "100");
  EXPECT_EQ(title(id).font_size, 100.0f);
  // Again one above the first count, since the undo before it removed the step of the drag.
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_TRUE(undo(app().edit));
  EXPECT_EQ(title(id).font_size, 64.0f);

  // Size 10 limits the outline to 2.1 with a reset to 2; the smallest size, 8, to 1.68
  // with a reset to that.
  pane.type_into("size px.value", "10");
  EXPECT_EQ(title(id).font_size, 10.0f);
  ASSERT_NE(pane.item("outline px.reset"), nullptr);
  EXPECT_EQ(pane.item("outline px.reset")->hover_text, "Reset outline px to 2.00");
  // A typed 5 is held at the smallest size, 8, and 8 * 0.21 = 1.68 is below the default outline of
  // 2, so the reset offers the limit instead.
  pane.type_into("size px.value", "5");
  EXPECT_EQ(title(id).font_size, 8.0f);
  EXPECT_EQ(pane.item("outline px.reset")->hover_text, "Reset outline px to 1.68");
  pane.type_into("outline px.value", "0.5");
  EXPECT_FLOAT_EQ(title(id).outline_px, 0.5f);
}

// The size is changed first so that the text edit directly follows another edit of the same title.
// If the two were merged, the depth would not grow and the undo would take the size back as well.
TEST_F(TitlesPane, TypedTextIsItsOwnUndoStep) {
  add_title_clip(app().edit, app().document);
  const std::string id = only_selected();
  TitlesPaneUi pane(app());
  pane.type_into("size px.value", "100");
  ASSERT_EQ(title(id).font_size, 100.0f);
  const std::size_t steps = depth();

  pane.harness.frames(30);
  pane.harness.click("title_text");
  // End puts the cursor behind the existing text, so the letters are appended to "Title" wherever
  // the click landed.
  pane.harness.press(SDL_SCANCODE_END);
  pane.harness.type("abc");
  pane.harness.press(SDL_SCANCODE_RETURN);
  pane.harness.frames(2);
  EXPECT_EQ(title(id).text, "Titleabc");
  EXPECT_EQ(depth(), steps + 1) << "three keystrokes, one step";

  ASSERT_TRUE(undo(app().edit));
  pane.harness.frames(2);
  EXPECT_EQ(title(id).text, "Title");
  EXPECT_EQ(title(id).font_size, 100.0f) << "the size step stays";
}

TEST_F(TitlesPane, ColourResetIsOpaqueWhite) {
  add_title_clip(app().edit, app().document);
  const std::string id = only_selected();
  // Sets a colour that differs from the default in all four components; with an alpha of 40, the
  // reset has to restore the opacity too. The commit is a step of its own, so the depth is read
  // after it.
  commit_sequence_edit(app().edit, [&](core::Sequence& s) {
    for (core::Track& t : s.tracks)
      for (core::Clip& c : t.clips.mut())
        if (c.id == id) std::get<core::TitleContent>(c.content).title.color = {10, 20, 30, 40};
  });
  TitlesPaneUi pane(app());
  ASSERT_NE(pane.item("Color.reset"), nullptr);
  EXPECT_EQ(pane.item("Color.reset")->hover_text, "Reset color to the title default");
  const std::size_t steps = depth();
  pane.harness.click("Color.reset");
  pane.harness.frames(1);
  EXPECT_EQ(title(id).color, (core::Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(depth(), steps + 1);
}

// The title fills 2 s to 7 s and the clip added behind it starts at exactly 7 s, so there is no
// room to grow but plenty to shrink.
TEST_F(TitlesPane, RefusedDurationStillLeavesAStepAndDeleteLeavesAGap) {
  add_title_clip(app().edit, app().document);
  const std::string id = only_selected();
  // A clip right after it on the same track: 7 s to 9 s.
  commit_sequence_edit(app().edit, [&](core::Sequence& s) {
    for (core::Track& t : s.tracks) {
      for (const core::Clip& c : t.clips) {
        if (c.id != id) continue;
        // The return after the push leaves both loops at once: growing the clip list can
        // invalidate the iterators of the loop running over it.
        t.clips.mut().push_back(core::Clip::generated(
            "after", core::ArtContent{core::ArtRef{"art-star-p3jd", core::Anchor::Center, std::nullopt}, Time{2, 1}},
            Time{7, 1}));
        return;
      }
    }
  });
  TitlesPaneUi pane(app());
  std::size_t steps = depth();
  // 2 s + 9 s would pass the next clip's start at 7 s.
  pane.type_into("duration s.value", "9");
  EXPECT_EQ(app().edit.status_line, "Clip cannot extend into the next clip");
  EXPECT_EQ(find(id)->timeline_duration(), (Time{5, 1}));
  // The refused value leaves the clip at 5 s but still adds an undo step, so the depth grows
  // without a visible change.
  EXPECT_EQ(depth(), steps + 1);
  // Ending at 2 s + 3 s = 5 s, this stays clear of the next clip and is accepted.
  pane.type_into("duration s.value", "3");
  EXPECT_EQ(find(id)->timeline_duration(), (Time{3, 1}));

  // x is written at the clip time of the playhead: a constant takes the value.
  pane.type_into("x.value", "0.25");
  // The playhead stands at the clip's start, which is clip time zero, and a constant would read
  // the same at any other time.
  EXPECT_FLOAT_EQ(find(id)->transform.value_at(Time::ZERO).position[0], 0.25f);

  steps = depth();
  pane.harness.frames(30);
  pane.harness.click("Delete clip");
  pane.harness.frames(2);
  EXPECT_EQ(find(id), nullptr);
  ASSERT_NE(find("after"), nullptr);
  // Deleting doesn't pull later clips forward: the next one still starts at 7 s.
  EXPECT_EQ(find("after")->timeline_start, (Time{7, 1}));
  EXPECT_TRUE(app().edit.selection.empty());
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_EQ(pane.item("Delete clip"), nullptr);
}

TEST_F(TitlesPane, ListNamesArtAndStillsAndMarksWhatIsMissing) {
  // Left empty, so the still's media id can't be found and its label falls back to the id with a
  // note.
  const core::MediaBin bin;
  const auto art = [](const char* id) {
    return core::Clip::generated(
        "a", core::ArtContent{core::ArtRef{id, core::Anchor::Center, std::nullopt}, Time{1, 1}}, Time::ZERO);
  };
  // A known art id is shown by its name, an unknown one as the raw id, so the user can still tell
  // which art is meant.
  EXPECT_EQ(generated_clip_label(art("art-star-p3jd"), bin), "Star");
  EXPECT_EQ(generated_clip_label(art("art-gone-0000"), bin), "art-gone-0000 (not in this build)");
  const core::Clip still = core::Clip::generated(
      "s", core::StillContent{core::StillRef{"pic", core::Anchor::Center}, Time{1, 1}}, Time::ZERO);
  EXPECT_EQ(generated_clip_label(still, bin), "pic (missing)");
}

TEST_F(TitlesPane, FontRowListsTheInstalledFacesAndKeepsAMissingPath) {
  test::ScratchDir dir("titles-fonts");
  auto tree = test::make_font_fixture_tree(dir.path());
  ASSERT_TRUE(tree) << tree.error().message();
  test::ScopedEnv env;
  // Points the font search at the fixture tree. With XDG_DATA_HOME unset, the XDG rules fall back
  // to .local/share under HOME, which is the fixture's home, so fonts of the machine running the
  // test don't enter the list.
  env.set("XDG_DATA_DIRS", tree->system_data.string()).set("HOME", tree->home.string()).unset("XDG_DATA_HOME");
  // The list is kept in the editor and may date from before the environment was changed. Emptying
  // it makes the pane build it anew from the fixture.
  app().panes.font_choices = {};

  add_title_clip(app().edit, app().document);
  const std::string id = only_selected();
  // Neither this directory nor the file is created, so the stored path leads nowhere.
  const std::string gone = (dir.path() / "gone" / "x.ttf").string();
  commit_sequence_edit(app().edit, [&](core::Sequence& s) {
    for (core::Track& t : s.tracks)
      for (core::Clip& c : t.clips.mut())
        if (c.id == id) std::get<core::TitleContent>(c.content).title.font_path = gone;
  });
  TitlesPaneUi pane(app());
  const auto& choices = app().panes.font_choices.choices;
  // One default entry, 14 bundled faces and 11 installed ones: index 0, then 1 to 14, then 15 to
  // 25. The loop below starts at 15 for that reason.
  ASSERT_EQ(choices.size(), 1u + 14u + 11u);
  EXPECT_EQ(choices[0].name, "Default (Inter)");
  EXPECT_FALSE(choices[0].path.has_value());
  EXPECT_EQ(choices[1].name, "Inter (bundled)");
  EXPECT_EQ(choices[1].path, "quarn:font-inter-regular-3wqk");
  EXPECT_EQ(choices[14].name, "Bebas Neue (bundled)");
  std::vector<std::string> installed;
  for (std::size_t i = 15; i < choices.size(); ++i) installed.push_back(choices[i].name);
  const std::vector<std::string> expected = {"Alpha Bold", "Alpha",     "Dot Face Regular Italic",
                                             "Four Deep",  "Nostyle",   "Pair Italic",
                                             "Shout",      "Typo Caps", "User Face",
                                             "Via Link",   "alpha"};
  // "Alpha Bold" stands before "Alpha", so the order isn't that of the shown names; it fits
  // family, then style, with Bold before a Regular that the name leaves out. Lower-case "alpha"
  // comes last, as in byte order.
  EXPECT_EQ(installed, expected);

  // The deleted file shows as missing and stays stored.
  EXPECT_TRUE(testing::has_text(pane.harness.draw_data(), "Missing: x.ttf"));
  // More frames are drawn to show that displaying a missing font doesn't clear or replace the
  // stored path.
  pane.harness.frames(3);
  EXPECT_EQ(title(id).font_path, gone);

  // Picking an entry (one in the popup's first screen) stores its path; the reset
  // stores none.
  std::size_t steps = depth();
  // Opens the popup; the frames after it let the entries appear before one is clicked by its name.
  pane.harness.click("title_font");
  pane.harness.frames(2);
  pane.harness.click("Inter Bold (bundled)");
  pane.harness.frames(2);
  EXPECT_EQ(title(id).font_path, "quarn:font-inter-bold-p2xn");
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_NE(pane.item("Font.reset"), nullptr);
  EXPECT_EQ(pane.item("Font.reset")->hover_text, "Reset Font to Default (Inter)");
  pane.harness.frames(30);
  pane.harness.click("Font.reset");
  pane.harness.frames(2);
  // Choosing the default stores no path at all, not the id of the bundled face.
  EXPECT_FALSE(title(id).font_path.has_value());
  // Empties the list again, because the editor outlives this test and would go on offering the
  // fixture's fonts.
  app().panes.font_choices = {};
}

}  // namespace
}  // namespace quarn::ui
