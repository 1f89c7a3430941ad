// The shared property rows: width and dB arithmetic, and the rows driven through the
// headless harness with the gesture rule, as a pane uses them.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/widgets/art_rows.hpp"
#include "quarn/ui/panes/widgets/keyframes_gain.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/widgets/gesture.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// The spacing between columns comes off first, and the rest is split into whole widths. 102 with
// three columns and spacing 8 leaves 102 - 16 = 86, which is 28 each with 2 over, so the first two
// columns get 29. The fraction of 100.9 is dropped, and a width that would go negative becomes 0.
// The minimum wins over the room available: two columns of 150 are returned for a row of 200, so a
// caller that sets a minimum must cope with overflow.
TEST(PaneRows, SplitWidth) {
  struct Case {
    float available;
    std::size_t n;
    float spacing, min;
    std::vector<float> widths;
  };
  const Case cases[] = {
      {100, 3, 8, 0, {28, 28, 28}},
      {101, 3, 8, 30, {30, 30, 30}},  // the remainder column is lifted to the minimum too
      {102, 3, 8, 0, {29, 29, 28}},   // the remainder goes to the first columns
      {100.9f, 3, 8, 0, {28, 28, 28}},
      {50, 0, 8, 0, {}},
      {10, 3, 8, 0, {0, 0, 0}},  // available below the spacing
      {10, 3, 8, 12, {12, 12, 12}},
      {200, 2, 8, 150, {150, 150}},  // minimum above the base
  };
  // The float vectors are compared exactly, which works because the expected widths are whole
  // numbers.
  for (const Case& c : cases) {
    EXPECT_EQ(split_width(c.available, c.n, c.spacing, c.min), c.widths) << c.available << " / " << c.n;
  }
}

// The label column is tried at 72, then at the label's own width rounded up, and last on a line of
// its own. The second value of the result says whether the label is stacked. When stacked, its
// width is the row less the spacing and the reset button: 279 - 8 - 20 = 251, and a row of 10
// stops at 0 instead of going negative.
TEST(PaneRows, LabelColumnNarrowsThenStacks) {
  struct Case {
    float row, label_text, fields;
    RowColumns columns;
  };
  // Spacing 8, reset button 20: a stacked label leaves room for the button on its line.
  const Case cases[] = {
      {300, 40, 200, {72, false}},     // 72 + 8 + 200 = 280 fits
      {280, 40, 200, {72, false}},     // exactly
      {279, 40, 200, {40, false}},     // the label's own width makes room
      {248, 39.2f, 200, {40, false}},  // its own width rounded up: 40 + 8 + 200
      {247, 39.2f, 200, {219, true}},  // not even beside its own width: its own line
      {279, 80, 200, {251, true}},     // a label wider than the column never narrows it
      {10, 40, 200, {0, true}},        // a row too narrow for its reset button
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_columns(c.row, c.label_text, c.fields, 8.0f), c.columns) << c.row << " / " << c.label_text;
  }
}

TEST(PaneRows, ColumnsPerLineWrapEvenly) {
  struct Case {
    float available;
    std::size_t n;
    float need;
    std::vector<std::size_t> lines;
  };
  // The number that fits sets the number of lines, and the items are then spread over those lines.
  // For 300 wide and a need of 90, three fit (3 x 90 + 2 x 8 = 286) and four do not (384), so
  // seven items take three lines as 3, 2, 2 and not 3, 3, 1.
  const Case cases[] = {
      {400, 5, 40, {5}},        // 5 x 40 + 4 x 8 = 232
      {126, 5, 44, {2, 2, 1}},  // two a line
      {100, 5, 44, {2, 2, 1}},  // 44 + 8 + 44 = 96
      {95, 5, 44, {1, 1, 1, 1, 1}},
      {20, 3, 44, {1, 1, 1}},   // one a line even where one does not fit
      {300, 7, 90, {3, 2, 2}},  // three lines, the longer first
      {300, 0, 90, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(columns_per_line(c.available, c.n, c.need, 8.0f), c.lines) << c.available << " / " << c.n;
  }
}

TEST(PaneRows, DecibelConversions) {
  struct Case {
    float gain, db;
  };
  // Gains with no usable logarithm (zero, negative, NaN) land on the -60 dB floor, and so does
  // 1e-9, which would be -180 dB. Half gain is 20 x log10(0.5) = -6.0206 dB.
  const Case to_db[] = {{0.0f, -60.0f}, {-1.0f, -60.0f},  {1e-9f, -60.0f},
                        {1.0f, 0.0f},   {0.5f, -6.0206f}, {std::numeric_limits<float>::quiet_NaN(), -60.0f}};
  for (const Case& c : to_db) EXPECT_NEAR(gain_to_db(c.gain), c.db, 1e-3) << c.gain;
  // Levels at or below the floor give silence instead of a tiny gain: -80 dB would otherwise be
  // 0.0001. The top case is 10^(12 / 20) = 3.98107.
  const Case to_gain[] = {{0.0f, -60.0f}, {0.0f, -80.0f}, {1.0f, 0.0f}, {3.98107f, 12.0f}};
  for (const Case& c : to_gain) EXPECT_NEAR(db_to_gain(c.db), c.gain, 1e-4) << c.db;
  // The tolerance above would let a small leftover gain pass as silence, so the floor is also
  // compared exactly.
  EXPECT_EQ(db_to_gain(-60.0f), 0.0f) << "silence must be exactly zero";
}

TEST(PaneRows, GainSummary) {
  using A = core::Animatable<float>;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One key with the same value as the constant beside it: the pair must still count as mixed,
  // because a keyframed gain has no single value to show.
  const A keyed = A::keyframed({{core::Time::create(0, 1), 1.0f}});
  struct Case {
    const char* what;
    std::vector<A> gains;
    GainSummary::Kind kind;
    bool keyframed;
  };
  // NaN is not equal to itself, so even a lone NaN gain is mixed and is never offered as a uniform
  // value.
  const std::vector<Case> cases{
      {"none", {}, GainSummary::Kind::Empty, false},
      {"one", {A::constant(0.7f)}, GainSummary::Kind::Uniform, false},
      {"equal", {A::constant(1.0f), A::constant(1.0f)}, GainSummary::Kind::Uniform, false},
      {"different", {A::constant(1.0f), A::constant(0.5f)}, GainSummary::Kind::Mixed, false},
      {"nan pair", {A::constant(nan), A::constant(nan)}, GainSummary::Kind::Mixed, false},
      {"single nan", {A::constant(nan)}, GainSummary::Kind::Mixed, false},
      {"keyframed", {A::constant(1.0f), keyed}, GainSummary::Kind::Mixed, true},
  };
  for (const Case& c : cases) {
    const GainSummary s = gain_summary(c.gains);
    EXPECT_EQ(s.kind, c.kind) << c.what;
    EXPECT_EQ(s.keyframed, c.keyframed) << c.what;
  }
  // Index 2 is the "equal" case, so this line depends on the order of the table above.
  EXPECT_EQ(gain_summary(cases[2].gains).value, 1.0f);
}

TEST(PaneRows, ValueTextsAndWidths) {
  // Measuring text and reading the style need a live ImGui context with a font, so an empty frame
  // runs before any width is asked for.
  testing::Harness h;
  h.set_ui([] {});
  h.frame();
  EXPECT_EQ(budget_value_text(0.5), "unbounded");
  EXPECT_EQ(budget_value_text(20), "20 GB");
  EXPECT_EQ(budget_value_text(2.5), "2.5 GB");
  EXPECT_EQ(crf_value_text(23), "CRF 23");
  // Short numbers still leave room to type.
  EXPECT_EQ(drag_value_width(ValueFormat<float>{"", 0, 0, 1}), 54.0f);
  // The low end of the range gives the longest text, so it decides the width. The field must hold
  // that text, the frame padding on both sides and 4 more; the 0.01 only absorbs float rounding.
  const float wide = drag_value_width(ValueFormat<float>{" dB", 0, -60, 12});
  EXPECT_GE(wide, text_width("-60.00 dB") + 2 * ImGui::GetStyle().FramePadding.x + 4 - 0.01f);
}

// A track gain edited through a row and the gesture rule, as the panes do.
struct RowFixture {
  Editor editor;
  // The track's gain is left at its default, which the tests below rely on being 1.0. The history
  // is created from the finished project, so the setup itself is not an undo step.
  RowFixture() {
    core::Project p = core::Project::create();
    p.sequences.at(0).tracks.push_back(core::Track{.id = "t1"});
    editor.edit.history = core::UndoHistory::create(std::move(p));
  }
  core::UndoHistory& history() { return editor.edit.history; }
  GestureTracker gesture;
  testing::Harness harness;
  std::vector<SliderRowResponse> responses;

  // The lookup is repeated on each call, so no reference is kept across an edit or an undo.
  // Writing through it bypasses the history and adds no undo step.
  float& gain() { return history().current().sequences.at(0).tracks.at(0).gain; }

  // Each frame copies the gain, lets the row change the copy, and hands the row's response to the
  // gesture tracker, whose result decides how the copy is written to the project. The callback
  // captures this, so the fixture must not be moved or copied once it is shown.
  void show(bool decibels) {
    harness.set_ui([this, decibels] {
      float v = gain();
      const SliderRowResponse r = decibels ? db_slider_row("Gain", v) : slider_row("Gain", v, 0.0f, 100.0f, 1.0f, 0);
      responses.push_back(r);
      apply_gesture_edit(editor.edit, gesture.step(r.response),
                         [v](core::Project& p) { p.sequences.at(0).tracks.at(0).gain = v; });
      if (button("Undo").clicked) history_undo(history());
    });
  }
};

TEST(PaneRows, TenFrameSliderDragIsOneUndoStep) {
  RowFixture f;
  f.show(false);
  f.harness.drag("Gain.value", ImVec2(40, 0), 10);
  // Ten frames of changes must merge into a single step, so that one undo goes back to the gain
  // from before the drag.
  EXPECT_EQ(f.history().undo_depth(), 1u);
  EXPECT_GT(f.gain(), 20.0f);
  f.harness.click("Undo");
  EXPECT_EQ(f.gain(), 1.0f);
  EXPECT_EQ(f.history().undo_depth(), 0u);

  f.harness.drag("Gain.slider", ImVec2(60, 0), 10);
  // The undo above brought the depth back to 0, so this drag makes it 1 and the two below make it
  // 3.
  EXPECT_EQ(f.history().undo_depth(), 1u);
  EXPECT_NE(f.gain(), 1.0f);

  // Two drags of the drag value in a row are two steps, though the release frame
  // reported the slider.
  f.harness.drag("Gain.value", ImVec2(20, 0), 5);
  f.harness.drag("Gain.value", ImVec2(20, 0), 5);
  EXPECT_EQ(f.history().undo_depth(), 3u);
}

// The row has two controls but returns one response a frame: the drag value's while that is in
// use, otherwise the slider's. The gesture rule therefore sees the id change on release, and that
// frame must not report a change of its own.
TEST(PaneRows, ReleaseFrameReturnsTheSliderResponse) {
  RowFixture f;
  f.show(false);
  f.harness.frame();
  const ImGuiID slider = f.harness.items().find("Gain.slider")->id;
  const ImGuiID value = f.harness.items().find("Gain.value")->id;
  f.responses.clear();
  f.harness.drag("Gain.value", ImVec2(30, 0), 6);
  bool saw_drag = false;
  // The size of the list stands for "not found". The loop replaces it with the first frame after
  // the drag whose response is no longer the drag value's, and later frames leave it alone.
  std::size_t release = f.responses.size();
  for (std::size_t i = 0; i < f.responses.size(); ++i) {
    const Response& r = f.responses[i].response;
    if (r.id == value) saw_drag = true;
    if (saw_drag && r.id != value && release == f.responses.size()) release = i;
  }
  EXPECT_TRUE(saw_drag);
  ASSERT_LT(release, f.responses.size()) << "the drag value's response never gave way";
  EXPECT_EQ(f.responses[release].response.id, slider);
  EXPECT_FALSE(f.responses[release].changed);
}

TEST(PaneRows, ResetReportsChangedEvenAtTheDefault) {
  RowFixture f;
  f.show(false);
  f.responses.clear();
  f.harness.click("Gain.reset");
  int changed = 0;
  for (const auto& r : f.responses) changed += r.changed;
  // Exactly one frame reports the change, and it becomes an undo step although the gain stays at
  // 1.0.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(f.history().undo_depth(), 1u);
  EXPECT_EQ(f.gain(), 1.0f);
}

TEST(PaneRows, GainAboveTheRangeIsShownButNeverWritten) {
  RowFixture f;
  // 18 dB is a gain of about 7.94, above the row's 12 dB top. It is planted directly in the
  // project, so the undo depth is still 0 when the row first appears.
  f.gain() = db_to_gain(18.0f);
  const float stored = f.gain();
  f.show(true);
  f.harness.frames(5);
  for (const auto& r : f.responses) EXPECT_FALSE(r.changed);
  // The comparison is exact, so even a round trip through decibels that shifted the last bits
  // would show up as an unwanted write.
  EXPECT_EQ(f.gain(), stored);
  EXPECT_EQ(f.history().undo_depth(), 0u);
  // Moving it is what writes, into the range.
  f.harness.drag("Gain.value", ImVec2(-10, 0), 4);
  EXPECT_LE(gain_to_db(f.gain()), 12.0f);
  EXPECT_EQ(f.history().undo_depth(), 1u);
}

TEST(PaneRows, DbRowDraggedToTheBottomWritesSilence) {
  RowFixture f;
  f.show(true);
  f.harness.drag("Gain.value", ImVec2(-400, 0), 8);
  // The bottom of the dB row must store a gain of exactly zero, not the 0.001 that -60 dB works
  // out to.
  EXPECT_EQ(f.gain(), 0.0f);
}

TEST(PaneRows, ComboRowChangesOnlyOnAnotherEntry) {
  enum class Pick { A, B, C };
  const ComboOption<Pick> options[] = {{Pick::A, "Alpha"}, {Pick::B, "Beta"}, {Pick::C, "Gamma"}};
  testing::Harness h;
  Pick value = Pick::B;
  int changes = 0;
  h.set_ui([&] { changes += combo_row<Pick>("Pick", "pick_combo", value, options, Pick::A); });
  // A popup lays itself out on the frame after it opens.
  const auto choose = [&](std::string_view name) {
    h.click("pick_combo");
    h.frame();
    // An ASSERT inside a lambda returns from the lambda only, so after a missing entry the test
    // goes on to the checks below.
    ASSERT_NE(h.items().find(name), nullptr) << name;
    h.click(name);
    h.frames(2);
  };
  choose("Gamma");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(value, Pick::C);
  choose("Gamma");
  EXPECT_EQ(changes, 1) << "the entry already chosen";
  EXPECT_EQ(value, Pick::C);
  h.click("Pick.reset");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(value, Pick::A);
}

// Each reported frame carries only its own factor, so the factors must multiply to the whole drag.
// Two frames of +0.1 dB, for example, multiply to +0.2 dB.
TEST(PaneRows, ClipGainFramesMultiplyToTheDragFactor) {
  testing::Harness rows;
  float product = 1.0f;
  int frames_reported = 0;
  rows.set_ui([&] {
    if (auto r = clip_gain_row(false)) {
      ASSERT_EQ(r->second.kind, GainRowAction::Kind::Scale);
      product *= r->second.factor;
      ++frames_reported;
    }
  });
  rows.frames(3);
  EXPECT_EQ(frames_reported, 0) << "an untouched row reports nothing";
  rows.drag("Gain.value", ImVec2(50, 0), 10);
  EXPECT_GT(frames_reported, 1);

  // The same drag over a value that keeps its running total.
  testing::Harness plain;
  float total = 0.0f;
  plain.set_ui([&] {
    row_label("Gain");
    ImGui::SameLine();
    ImGui::TextDisabled("mixed");
    ImGui::SameLine();
    // ImGui does not display the part of a label from ## on, and the harness finds this field
    // under the visible part, "Total".
    drag_float("Total##offset", total, 0.1f, -12.0f, 12.0f, "%.2f dB", 54.0f);
  });
  plain.frames(3);
  plain.drag("Total", ImVec2(50, 0), 10);
  // Without this, two drags that moved nothing would agree at 0 dB and the comparison below would
  // pass.
  ASSERT_GT(total, 1.0f);
  EXPECT_NEAR(20.0f * std::log10(product), total, 0.05f);
}

TEST(PaneRows, ClipGainResetWins) {
  testing::Harness h;
  std::optional<GainRowAction> last;
  h.set_ui([&] {
    // Only frames with a result are stored, so idle frames after the click cannot erase the reset.
    if (auto r = clip_gain_row(true)) last = r->second;
  });
  h.click("Gain.reset");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->kind, GainRowAction::Kind::ResetToUnity);
}

TEST(PaneRows, KeyframeButtonsOfAStillPropertyOnlyToggle) {
  testing::Harness h;
  KeyframeNavAction seen = KeyframeNavAction::None;
  bool animated = false;
  h.set_ui([&] {
    const KeyframeNavAction a = keyframe_nav_buttons(animated, false, "Opacity");
    if (a != KeyframeNavAction::None) seen = a;
  });
  h.frame();
  EXPECT_NE(h.items().find("Opacity.animate"), nullptr);
  EXPECT_EQ(h.items().find("Opacity.next"), nullptr);
  // The callback reads this variable by reference, so the next frame draws the row as animated,
  // and the "next" button exists before it is clicked.
  animated = true;
  h.frame();
  h.click("Opacity.next");
  EXPECT_EQ(seen, KeyframeNavAction::NextKeyframe);
}

TEST(PaneRows, ColorRowResetRestoresAlpha) {
  testing::Harness h;
  core::Rgba8 colour{10, 20, 30, 40};
  h.set_ui([&] { color_row("Tint", colour, core::Rgba8{255, 255, 255, 255}); });
  h.frames(2);
  // Drawing the row must leave the stored alpha alone; only the reset brings it to the default's
  // 255, along with the colour channels.
  EXPECT_EQ(colour.a, 40);
  h.click("Tint.reset");
  EXPECT_EQ(colour.a, 255);
  EXPECT_EQ(colour.r, 255);
}

TEST(PaneRows, PrefixedDragValueShowsAndStoresItsDecimals) {
  struct Case {
    int decimals;
    float start;
    const char* shown;  // blanks left out, as the glyph scan sees it
  };
  const Case cases[] = {{0, 1919.0f, "W1919px"}, {2, 12.5f, "W12.50px"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    float value = c.start;
    testing::Harness harness;
    harness.set_ui([&] { prefixed_drag_value(120.0f, "W ", value, 0.3f, 0.0f, 5000.0f, " px", c.decimals); });
    harness.frames(2);
    EXPECT_TRUE(testing::has_text(harness.draw_data(), c.shown));
    // The field is found by its prefix and suffix joined, "W " and " px", which is why the name
    // has two blanks.
    harness.drag("W  px", ImVec2(10.0f, 0.0f), 10);
    EXPECT_GT(value, c.start);
    // A third of a unit per point: whole numbers stay whole only without decimals.
    EXPECT_EQ(value == std::round(value), c.decimals == 0) << value;
  }
}

TEST(PaneRows, AnchorDisplayNames) {
  // The word for the centre is dropped where an edge already names the place: TopCenter reads
  // "Top" and CenterLeft reads "Left".
  const std::pair<core::Anchor, const char*> cases[] = {
      {core::Anchor::TopLeft, "Top left"},        {core::Anchor::TopCenter, "Top"},
      {core::Anchor::TopRight, "Top right"},      {core::Anchor::CenterLeft, "Left"},
      {core::Anchor::Center, "Center"},           {core::Anchor::CenterRight, "Right"},
      {core::Anchor::BottomLeft, "Bottom left"},  {core::Anchor::BottomCenter, "Bottom"},
      {core::Anchor::BottomRight, "Bottom right"}};
  for (const auto& [anchor, name] : cases) EXPECT_EQ(anchor_display_name(anchor), name);
}

TEST(PaneRows, ArtRowsNameRecolourAndAnchor) {
  core::ArtRef art{"star", core::Anchor::TopLeft, std::nullopt};
  std::optional<std::string_view> name;
  testing::Harness h;
  // Both variables are captured by reference, so changes made to them between frames show on the
  // next one.
  h.set_ui([&] { art_rows(art, name); });
  h.frames(2);
  EXPECT_NE(h.items().find("not in this build"), nullptr) << "an id missing from the catalogue";
  EXPECT_EQ(h.items().find("art_tint"), nullptr) << "no colour button without a tint";
  name = "Star";
  h.frame();
  EXPECT_NE(h.items().find("Star"), nullptr);
  // Handed no name, the rows read the catalogue.
  core::ArtRef packaged{"art-check-r5gt"};
  testing::Harness looked_up;
  looked_up.set_ui([&] { art_rows(packaged); });
  looked_up.frames(2);
  EXPECT_NE(looked_up.items().find("Check"), nullptr);

  // Ticking sets opaque white; unticking clears the tint.
  h.click("Recolor");
  ASSERT_TRUE(art.tint.has_value());
  EXPECT_EQ(*art.tint, (core::Rgba8{255, 255, 255, 255}));
  h.click("Recolor");
  EXPECT_FALSE(art.tint.has_value());
  // A stored tint keeps the box ticked; its reset is opaque white, alpha included.
  art.tint = core::Rgba8{10, 20, 30, 128};
  // The tint was cleared above and its colour button went with it, so a frame is run to bring the
  // button and its reset back.
  h.frame();
  h.click("art_tint.reset");
  EXPECT_EQ(*art.tint, (core::Rgba8{255, 255, 255, 255}));

  h.click("art_anchor");
  h.frames(2);  // a popup is placed once its size is known
  h.click("Bottom right");
  EXPECT_EQ(art.anchor, core::Anchor::BottomRight);
  h.frame();
  EXPECT_EQ(h.items().find("art_anchor.reset")->hover_text, "Reset anchor to center");
  h.click("art_anchor.reset");
  // The reset goes to the centre, not to the top-left anchor this art started with.
  EXPECT_EQ(art.anchor, core::Anchor::Center);
}

}  // namespace
}  // namespace quarn::ui
