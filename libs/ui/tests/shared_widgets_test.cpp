// The widgets shared with dialogs and panes.
#include <array>

#include <gtest/gtest.h>

#include "quarn/core/input/shortcuts.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/shared_widgets/align_grid.hpp"
#include "quarn/ui/shared_widgets/dialog_widgets.hpp"
#include "quarn/ui/shared_widgets/small_widgets.hpp"
#include "quarn/ui/testing/harness.hpp"

namespace quarn::ui {
namespace {

using core::Anchor;

// Each row gives the shift, in fractions of the frame with y growing downwards, that brings the
// picture's visible part to the anchor. Zero means that it already sits there, as the full-size
// picture does for the four anchors tried.
TEST(AlignPosition, FormulaTable) {
  struct Case {
    AlignInputs in;
    Anchor anchor;
    float x, y;
  };
  const AlignInputs full{{0, 0, 1, 1}, {1, 1}, {0, 0, 1, 1}};
  // Half size and centred, the picture spans 0.25 to 0.75 on both axes, so reaching the top left
  // takes -0.25 each way and reaching the bottom right takes 1 - 0.75 = 0.25.
  const AlignInputs half{{0, 0, 1, 1}, {0.5f, 0.5f}, {0, 0, 1, 1}};
  // A 4:3 picture pillar-boxed in the frame, cropped to its right half.
  const AlignInputs cropped{{0.125f, 0, 0.75f, 1}, {1, 1}, {0.5f, 0, 0.5f, 1}};
  // In the cropped rows the box starts at 0.125 and is 0.75 wide, and the crop keeps its right
  // half, so the visible part runs from 0.125 + 0.5 * 0.75 = 0.5 to 0.875. Its left edge moves by
  // -0.5 to reach 0 and its right edge by 0.125 to reach 1; the height already fills the frame, so
  // y stays 0.
  const Case cases[] = {
      {full, Anchor::TopLeft, 0, 0},
      {full, Anchor::Center, 0, 0},
      {full, Anchor::BottomRight, 0, 0},
      {full, Anchor::CenterLeft, 0, 0},
      {half, Anchor::TopLeft, -0.25f, -0.25f},
      {half, Anchor::BottomRight, 0.25f, 0.25f},
      {half, Anchor::Center, 0, 0},
      {half, Anchor::TopRight, 0.25f, -0.25f},
      {cropped, Anchor::TopLeft, -0.5f, 0},
      {cropped, Anchor::TopRight, 0.125f, 0},
  };
  for (const Case& c : cases) {
    const auto p = align_position(c.in, c.anchor);
    EXPECT_NEAR(p[0], c.x, 1e-6) << static_cast<int>(c.anchor);
    EXPECT_NEAR(p[1], c.y, 1e-6) << static_cast<int>(c.anchor);
  }
}

TEST(AlignGrid, NineButtonsWithTheirHoverTexts) {
  testing::Harness h;
  const AlignInputs half{{0, 0, 1, 1}, {0.5f, 0.5f}, {0, 0, 1, 1}};
  std::optional<std::array<float, 2>> got;
  h.set_ui([&] {
    for (auto row : {std::array{Anchor::TopLeft, Anchor::TopCenter, Anchor::TopRight},
                     std::array{Anchor::BottomLeft, Anchor::BottomCenter, Anchor::BottomRight}}) {
      // Only a filled result is stored, so an empty one from the other row or from a later frame
      // cannot wipe the position that was caught.
      if (auto p = align_row(half, row)) got = p;
    }
  });
  h.frame();
  const ItemRecord* br = nullptr;
  for (const ItemRecord& r : h.items().items()) {
    if (r.hover_text == "Align bottom right") br = &r;
  }
  ASSERT_NE(br, nullptr);
  EXPECT_EQ(br->max.x - br->min.x, 26.0f);
  EXPECT_EQ(br->max.y - br->min.y, 20.0f);
  h.move_to(br->centre());
  // ImGui takes in the mouse state once per frame, so press and release each need a frame of their
  // own; setting both before a single frame would show no press at all.
  ImGui::GetIO().MouseDown[0] = true;
  h.frame();
  ImGui::GetIO().MouseDown[0] = false;
  h.frame();
  ASSERT_TRUE(got.has_value());
  // The same half-size case as in the formula table: the right and bottom edges go from 0.75 to 1.
  EXPECT_NEAR((*got)[0], 0.25f, 1e-6);
  EXPECT_NEAR((*got)[1], 0.25f, 1e-6);
}

TEST(DialogCloseRow, TrueOnlyInTheClickFrame) {
  testing::Harness h;
  std::vector<bool> results;
  // One result is kept per run of the callback, so the idle frames after the click would push the
  // count of trues above 1 if the result stuck.
  h.set_ui([&] { results.push_back(dialog_close_row()); });
  h.frame();
  const ItemRecord* close = h.items().find("Close");
  ASSERT_NE(close, nullptr);
  EXPECT_GE(close->max.x - close->min.x, 130.0f);
  EXPECT_GE(close->max.y - close->min.y, 30.0f);
  // Right-aligned in the window.
  EXPECT_NEAR(close->max.x, ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().WindowPadding.x, 1.0f);
  h.click("Close");
  h.frames(3);
  int trues = 0;
  for (bool b : results) trues += b;
  EXPECT_EQ(trues, 1);
  EXPECT_FALSE(results.back());
}

TEST(DialogButton, KeepsItsMinimumSize) {
  testing::Harness h;
  h.set_ui([&] {
    // The short text gets exactly the minimum width of 130, while the long one has to widen its
    // button beyond it.
    dialog_button("OK").show();
    dialog_button("A very long dialog button text that is wide").show();
  });
  h.frame();
  EXPECT_EQ(h.items().find("OK")->max.x - h.items().find("OK")->min.x, 130.0f);
  EXPECT_GT(h.items().find("A very long dialog button text that is wide")->max.x -
                h.items().find("A very long dialog button text that is wide")->min.x,
            130.0f);
}

TEST(PresetRow, SelectionAndClicks) {
  testing::Harness h;
  const Preset presets[] = {{"24", {24, 1}}, {"30", {30, 1}}, {"60", {60, 1}}, {"", {1, 1}}, {"90", {90, 1}}};
  // 25/1 equals none of the presets, so no button may start out selected.
  std::array<std::uint32_t, 2> current{25, 1};
  int changes = 0;
  // The clicked preset is written into current and the result is added up, so changes counts the
  // alterations of the value, not the clicks.
  h.set_ui([&] { changes += preset_row(presets, current); });
  h.frame();
  int buttons = 0, selected = 0;
  for (const ItemRecord& r : h.items().items()) {
    ++buttons;
    selected += r.selected;
  }
  EXPECT_EQ(buttons, 3);  // stops at the preset without a label
  EXPECT_EQ(selected, 0);
  h.click("30");
  EXPECT_EQ(current, (std::array<std::uint32_t, 2>{30, 1}));
  EXPECT_EQ(changes, 1);
  h.frame();  // the click frame logged the button before the change
  EXPECT_TRUE(h.items().find("30")->selected);
  h.click("30");  // the selected one: nothing changes
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(current, (std::array<std::uint32_t, 2>{30, 1}));
}

TEST(ActionLabel, TitlesAndDescriptions) {
  struct Row {
    core::ShortcutAction action;
    const char* title;
    const char* description;
  };
  using A = core::ShortcutAction;
  const Row rows[] = {
      {A::PlayPause, "Play / Pause", "Toggle playback between playing and paused"},
      {A::Delete, "Delete (Lift)", "Delete selected clip leaving an empty gap"},
      {A::ClearInOut, "Clear In / Out Marks", "Clear both In and Out range markers"},
      {A::SaveProjectAs, "Save Project As...", "Save project under a new file path"},
      {A::ToggleDiagnostics, "Show Performance Readout",
       "Live preview and audio timings, for judging a gesture as you make it"},
  };
  for (const Row& row : rows) {
    // A fresh harness for each row keeps the records down to the two texts of one action: the
    // title first, then the description at a smaller height.
    testing::Harness h;
    h.set_ui([&] { action_label(row.action); });
    h.frame();
    ASSERT_EQ(h.items().items().size(), 2u);
    EXPECT_EQ(h.items().items()[0].label, row.title);
    EXPECT_EQ(h.items().items()[1].label, row.description);
    EXPECT_LT(h.items().items()[1].max.y - h.items().items()[1].min.y,
              h.items().items()[0].max.y - h.items().items()[0].min.y);
  }
  for (A a : core::all_shortcut_actions()) {
    EXPECT_FALSE(core::display_name(a).empty());
    EXPECT_FALSE(core::description(a).empty());
  }
}

TEST(ShortcutPageButtons, DismissAndCancel) {
  testing::Harness h;
  bool dismissed = false;
  std::optional<core::ShortcutAction> capture = core::ShortcutAction::Undo;
  h.set_ui([&] {
    dismiss_error_button(dismissed);
    cancel_capture_button(capture);
  });
  h.frame();
  const ItemRecord* dismiss = nullptr;
  for (const ItemRecord& r : h.items().items()) {
    if (r.hover_text == "Dismiss error") dismiss = &r;
  }
  ASSERT_NE(dismiss, nullptr);
  EXPECT_EQ(dismiss->max.x - dismiss->min.x, 20.0f);
  EXPECT_TRUE(capture.has_value());
  h.click("Cancel (Esc)");
  EXPECT_FALSE(capture.has_value());
  // Ending the capture and dismissing the error are independent: each button changes only the
  // variable passed to it.
  EXPECT_FALSE(dismissed);
  h.move_to(dismiss->centre());
  ImGui::GetIO().MouseDown[0] = true;
  h.frame();
  ImGui::GetIO().MouseDown[0] = false;
  h.frame();
  EXPECT_TRUE(dismissed);
}

TEST(IconButton, ResetButtonIsTwentyByEighteen) {
  testing::Harness h;
  // Summed over the frames, so a button that reported both the press and the release would end at
  // 2.
  int clicks = 0;
  h.set_ui([&] { clicks += icon_button("Reset track height to the default"); });
  h.frame();
  const ItemRecord& r = h.items().items().at(0);
  EXPECT_EQ(r.max.x - r.min.x, 20.0f);
  EXPECT_EQ(r.max.y - r.min.y, 18.0f);
  EXPECT_EQ(r.hover_text, "Reset track height to the default");
  h.move_to(r.centre());
  // Hovered: filled with the selectable hover colour.
  EXPECT_TRUE(testing::has_rect(h.draw_data(), r.min, r.max, ImGui::GetColorU32(ImGuiCol_HeaderHovered)));
  ImGui::GetIO().MouseDown[0] = true;
  h.frame();
  ImGui::GetIO().MouseDown[0] = false;
  h.frame();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace quarn::ui
