// The caption style editor on the editor model: presets as single undo steps, the
// rows that reshape the settings, the page-time round trip and the user's presets in
// caption-styles.json, drawn in the headless harness.
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/core/captions/presets.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/captions/style_editor.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

using core::CaptionSettings;
using core::Emphasis;
using core::Time;

// Walks every whole millisecond from 0 to 100 s through the float the field shows and back. The
// two directions round differently, so a float that lands slightly under its millisecond must
// still come back as the same one.
TEST(CaptionPageTime, EveryWholeMillisecondSurvivesTheRoundTrip) {
  for (std::int64_t ms = 0; ms <= 100'000; ++ms) {
    const Time t = Time::from_millis(ms);
    // ASSERT ends the loop at the first failing value, which ms names, instead of reporting up to
    // 100,001 failures.
    ASSERT_EQ(page_time_from_shown(page_time_shown(t)), t) << ms;
  }
  // Shown as whole milliseconds toward zero; written back to the nearest one.
  EXPECT_FLOAT_EQ(page_time_shown(Time{1, 3}), 0.333f);
  // 0.2514 s is 251.4 ms and goes down to 251, while 0.2516 s is 251.6 ms and goes up to 252;
  // truncating would give 251 for both.
  EXPECT_EQ(page_time_from_shown(0.2514f), Time::from_millis(251));
  EXPECT_EQ(page_time_from_shown(0.2516f), Time::from_millis(252));
  // A value that is not a number becomes time zero, so it cannot reach the settings as a page
  // time.
  EXPECT_EQ(page_time_from_shown(std::nanf("")), (Time{0, 1}));
}

// Switching the kind of emphasis carries over the part both kinds share: from colour {1, 2, 3,
// 255} with scale 1.5, Color keeps the colour and drops the scale. With nothing to carry, Pop
// starts at scale 1.0 and Color at kEmphasisColour. A held scale of 0.5 also comes out of Pop as
// 1.0.
TEST(CaptionEmphasis, ChoicesStartFromTheCurrentValuesOrTheDefaults) {
  const Emphasis none{Emphasis::None{}};
  EXPECT_EQ(emphasis_for(EmphasisChoice::Pop, none), (Emphasis{Emphasis::Scale{1.0f}}));
  EXPECT_EQ(emphasis_for(EmphasisChoice::Color, none), (Emphasis{Emphasis::Color{kEmphasisColour}}));
  const Emphasis both{Emphasis::ColorAndScale{{1, 2, 3, 255}, 1.5f}};
  EXPECT_EQ(emphasis_for(EmphasisChoice::Color, both), (Emphasis{Emphasis::Color{{1, 2, 3, 255}}}));
  EXPECT_EQ(emphasis_for(EmphasisChoice::Pop, Emphasis{Emphasis::Scale{0.5f}}), (Emphasis{Emphasis::Scale{1.0f}}));
  EXPECT_EQ(emphasis_choice(both), EmphasisChoice::ColorAndPop);
  EXPECT_EQ(emphasis_choice(Emphasis{}), EmphasisChoice::ColorAndPop);  // "Color + pop" by default

  // The flag picks the kind: false for wrapped lines, true for words. Changing the kind starts
  // from that kind's defaults, two lines of 37 characters or three words.
  core::Grouping g;  // three words
  choose_grouping(g, false);
  EXPECT_EQ(g.mode, (decltype(g.mode){core::Grouping::Lines{2, 37}}));
  // Moves away from the default of 2, so that choosing lines again would show up here if it
  // rebuilt the defaults.
  std::get<core::Grouping::Lines>(g.mode).max_lines = 4;
  choose_grouping(g, false);  // the kind already chosen keeps its numbers
  EXPECT_EQ(std::get<core::Grouping::Lines>(g.mode).max_lines, 4u);
  choose_grouping(g, true);
  EXPECT_EQ(g.mode, (decltype(g.mode){core::Grouping::Words{3}}));
}

// The editor is reached through a static pointer and is not created here, so SetUp puts back the
// state these tests change: project, user presets, presets file, name field and status line. The
// harness is a plain member and is new for each test.
class CaptionStyleEditor : public testing::EditorSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    app().edit.history = core::UndoHistory::create(core::Project::create());
    app().edit.active_sequence = 0;
    app().captions.presets.clear();
    app().captions.presets_file = {core::settings::config_root() / core::kCaptionPresetsFileName, false};
    // Presets saved by an earlier test would otherwise still be on disk. Removing a file that does
    // not exist is no error, so the first test passes here too.
    std::filesystem::remove(app().captions.presets_file.path);
    app().panes.captions.preset_name.clear();
    app().edit.status_line.clear();
    h.set_ui([] { caption_style_editor(app().edit, app().captions, app().panes); });
  }
  static Editor& app() { return *app_; }
  static const CaptionSettings& captions() { return app().active_sequence()->captions; }
  static std::size_t steps() { return app().edit.history.undo_depth(); }
  // Commits to the history as an edit of the user's would, so a baseline from steps() has to be
  // taken after this call.
  static void set_captions(const std::function<void(CaptionSettings&)>& edit) {
    commit_sequence_edit(app().edit, [&](core::Sequence& s) { edit(s.captions); });
  }
  // Icon buttons and checkboxes are found by id, buttons by label.
  void click(std::string_view label) {
    // Draws first, so that the label is looked up among the items of the current state and not
    // those drawn before the last change.
    h.frame();
    h.click(label);
  }
  bool shows(std::string_view label) {
    h.frame();
    return h.items().find(label) != nullptr;
  }
  testing::Harness h{{ImVec2(900.0f, 1400.0f)}};
};

TEST_F(CaptionStyleEditor, PresetClicksAreOneStepEachAndKeepCaptionsOff) {
  ASSERT_FALSE(captions().enabled);
  const std::size_t before = steps();
  click("Subtitles");
  EXPECT_EQ(steps(), before + 1);
  EXPECT_FALSE(captions().enabled);
  EXPECT_EQ(captions().layout.grouping.mode, (decltype(captions().layout.grouping.mode){core::Grouping::Lines{2, 37}}));
  EXPECT_TRUE(captions().style.background.has_value());
  EXPECT_LT(captions().style.font_size_pct, CaptionSettings::default_enabled().style.font_size_pct);
  click("Subtitles");  // equal settings, still a step of its own
  EXPECT_EQ(steps(), before + 2);
  // Frames without input must not commit anything, or merely showing the editor would fill the
  // undo history.
  h.frames(3);
  EXPECT_EQ(steps(), before + 2);
}

// Choosing wrapped lines sets the emphasis to None and removes its row. Going back to words brings
// the row back but not the earlier emphasis.
TEST_F(CaptionStyleEditor, WrappedLinesDropsTheEmphasisAndByWordsStartsAtThreeWithNone) {
  click("caption_grouping");
  click("Wrapped lines");
  ASSERT_TRUE(std::holds_alternative<core::Grouping::Lines>(captions().layout.grouping.mode));
  EXPECT_EQ(captions().style.emphasis, (Emphasis{Emphasis::None{}}));
  EXPECT_FALSE(shows("caption_emphasis"));
  EXPECT_TRUE(shows("Characters"));

  click("caption_grouping");
  click("By words");
  EXPECT_EQ(captions().layout.grouping.mode, (decltype(captions().layout.grouping.mode){core::Grouping::Words{3}}));
  ASSERT_TRUE(shows("caption_emphasis"));
  // The combo is recorded under its id, so the value it displays is looked for in the drawn text.
  EXPECT_TRUE(testing::has_text(h.draw_data(), "None"));
  EXPECT_FALSE(shows("Active color"));
}

// A width of zero hides the colour row without touching the stored colour, so a later width above
// zero still has it.
TEST_F(CaptionStyleEditor, OutlineZeroHidesItsColourRowAndKeepsTheColour) {
  set_captions([](CaptionSettings& c) {
    c.style.outline_px = 0.0f;
    c.style.outline_color = {200, 10, 10, 255};
  });
  const std::size_t before = steps();
  EXPECT_FALSE(shows("Outline color"));
  h.frames(3);
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(captions().style.outline_color, (core::Rgba8{200, 10, 10, 255}));
}

TEST_F(CaptionStyleEditor, RetickedPlateIsTheDefaultPlate) {
  // Colour and padding both differ from the default plate, so a re-tick that brought back the old
  // plate would fail the last check. Unticking empties the optional, which leaves nothing to
  // restore from.
  set_captions([](CaptionSettings& c) { c.style.background = core::CaptionBackground{{9, 9, 9, 255}, 0.05f}; });
  EXPECT_TRUE(shows("Plate padding"));
  click("caption_background");
  EXPECT_FALSE(captions().style.background.has_value());
  EXPECT_FALSE(shows("Plate padding"));
  click("caption_background");
  ASSERT_TRUE(captions().style.background.has_value());
  EXPECT_EQ(*captions().style.background, (core::CaptionBackground{{0, 0, 0, 160}, 0.012f}));
}

TEST_F(CaptionStyleEditor, PresetNamesAreTrimmedAndBlankNamesDisableSaving) {
  app().panes.captions.preset_name = "   ";
  h.frame();
  // With a blank name the button is still drawn, but disabled.
  const ItemRecord* save = h.items().find("Save preset");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->enabled);
  EXPECT_EQ(h.items().find("Delete preset"), nullptr);  // no presets of the user's own

  app().panes.captions.preset_name = " x ";
  click("Save preset");
  ASSERT_EQ(app().captions.presets.size(), 1u);
  EXPECT_EQ(app().captions.presets[0].name, "x");
  EXPECT_EQ(app().edit.status_line, "Saved caption preset \u201cx\u201d");
  EXPECT_EQ(app().panes.captions.preset_name, " x ");  // never cleared
  // Read straight after the click: the save must already have written the file, and parsing it
  // must give back the list held in memory.
  const auto file = platform::read_whole_file(app().captions.presets_file.path);
  ASSERT_TRUE(file);
  EXPECT_EQ(core::parse_caption_presets(*file), app().captions.presets);
}

TEST_F(CaptionStyleEditor, SavingABuiltInNameOverridesItInPlaceAndDeletingRestoresIt) {
  // An outline of 11 marks the user's version, to tell it from the built-in one in the merged
  // list.
  set_captions([](CaptionSettings& c) { c.style.outline_px = 11.0f; });
  const auto builtin = core::builtin_caption_presets();
  // The checks below address the preset by index, so its place in the built-in list is confirmed
  // first.
  ASSERT_EQ(builtin[1].name, "Karaoke");
  app().panes.captions.preset_name = "Karaoke";
  click("Save preset");
  const auto merged = core::caption_preset_list(app().captions.presets);
  // An unchanged size shows that the user's preset took the built-in one's place and was not
  // appended.
  ASSERT_EQ(merged.size(), builtin.size());
  EXPECT_EQ(merged[1].name, "Karaoke");
  EXPECT_EQ(merged[1].settings.style.outline_px, 11.0f);

  click("Karaoke");
  EXPECT_EQ(captions().style.outline_px, 11.0f);
  click("Delete preset");
  EXPECT_TRUE(app().captions.presets.empty());
  EXPECT_EQ(app().edit.status_line, "Deleted caption preset \u201cKaraoke\u201d");
  click("Karaoke");
  EXPECT_EQ(captions().style, builtin[1].settings.style);
}

// A third of a second is shown as 0.333, which would be written back as 333 ms. Drawing the rows
// must therefore leave the stored time alone until the user changes it, or opening the editor
// would alter the document.
TEST_F(CaptionStyleEditor, DrawingOverOddTimesCommitsNothing) {
  for (const Time min_page : {Time{3, 10}, Time::from_millis(251), Time{1, 3}}) {
    set_captions([&](CaptionSettings& c) {
      c.layout.min_page = min_page;
      c.layout.max_page = Time{1, 3} + Time{2, 1};
    });
    const std::size_t before = steps();
    // Compared along with the undo depth, as a second sign that drawing left the history alone.
    const std::uint64_t revision = app().edit.history.revision();
    h.frames(10);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(app().edit.history.revision(), revision);
    EXPECT_EQ(captions().layout.min_page, min_page);
  }
}

TEST_F(CaptionStyleEditor, FontRowStoresThePickedFaceAsOneStepAndItsResetStoresNone) {
  h.frame();
  ASSERT_NE(h.items().find("caption_font"), nullptr);
  ASSERT_FALSE(captions().style.font_path.has_value());
  const std::size_t before = steps();
  click("caption_font");
  h.frames(2);
  h.click("Inter Bold (bundled)");
  h.frames(2);
  // The setting holds the bundled face's identifier, not the label that was clicked.
  EXPECT_EQ(captions().style.font_path, "quarn:font-inter-bold-p2xn");
  EXPECT_EQ(steps(), before + 1);
  h.frames(30);
  h.click("Font.reset");
  h.frames(2);
  EXPECT_FALSE(captions().style.font_path.has_value());
  // Counted from the same baseline, so the 30 idle frames after the pick must have added no step
  // either.
  EXPECT_EQ(steps(), before + 2);
}

}  // namespace
}  // namespace quarn::ui
