// Interaction facts and the item log of the widget layer.
#include "quarn/ui/widgets/widgets.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/widgets/layout.hpp"

namespace quarn::ui {
namespace {

// A Response describes one frame, while a harness gesture spans several. The callback therefore
// adds up the facts over all frames, and a count of 1 means the fact was reported in a single
// frame.
struct Counts {
  int clicked = 0, double_clicked = 0, secondary = 0, drag_started = 0, drag_stopped = 0, dragged = 0;
  float zoom = 1.0f;
  ImVec2 origin;
};

TEST(Widgets, FactsOfClicksDragsAndWheel) {
  testing::Harness h;
  Counts c;
  h.set_ui([&] {
    const Response r = button("Target", ImVec2(120, 40), "Does things");
    c.clicked += r.clicked;
    c.double_clicked += r.double_clicked;
    c.drag_started += r.drag_started;
    c.drag_stopped += r.drag_stopped;
    c.dragged += r.dragged;
    // Frames without a wheel turn report 1, which would overwrite the value before the test reads
    // it.
    if (r.zoom != 1.0f) c.zoom = r.zoom;
    if (r.drag_started) c.origin = r.press_origin;
  });
  h.click("Target");
  EXPECT_EQ(c.clicked, 1);
  EXPECT_EQ(c.drag_started, 0);
  h.double_click("Target");
  EXPECT_EQ(c.double_clicked, 1);
  h.drag("Target", ImVec2(30, 0), 6);
  EXPECT_EQ(c.drag_started, 1);
  EXPECT_EQ(c.drag_stopped, 1);
  // The 30 px are covered in 6 steps of 5 px. The bound is 4 because the first steps may pass
  // before the movement counts as a drag.
  EXPECT_GE(c.dragged, 4);
  const ItemRecord* item = h.items().find("Target");
  ASSERT_NE(item, nullptr);
  // The origin is where the button went down, not where the drag was recognised.
  EXPECT_EQ(c.origin.x, item->centre().x);
  h.scroll("Target", 2.0f, true);
  // Zoom is exponential in the wheel steps, so equal turns in and out cancel.
  EXPECT_NEAR(c.zoom, std::exp(2.0f * kZoomPerWheelStep), 1e-6);
}

TEST(Widgets, ItemLogHoldsLabelRectHoverEnabledAndSelected) {
  testing::Harness h;
  h.set_ui([&] {
    button("Plain##1", ImVec2(80, 20), "Hover me");
    button("Chosen", ImVec2(80, 20), {}, true);
    ImGui::BeginDisabled();
    button("Off", ImVec2(80, 20));
    ImGui::EndDisabled();
  });
  h.frame();
  // The log drops the "##1" suffix, which only serves to make the id unique.
  const ItemRecord* plain = h.items().find("Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->hover_text, "Hover me");
  EXPECT_EQ(plain->max.x - plain->min.x, 80.0f);
  EXPECT_TRUE(plain->enabled);
  EXPECT_TRUE(h.items().find("Chosen")->selected);
  EXPECT_FALSE(h.items().find("Off")->enabled);
  EXPECT_EQ(h.items().find(plain->id), plain);
  EXPECT_TRUE(testing::has_text(h.draw_data(), "Chosen"));
  EXPECT_FALSE(testing::has_text(h.draw_data(), "Absent"));
}

TEST(Widgets, RightToLeftRowPlacesFromTheRightEdge) {
  testing::Harness h;
  h.set_ui([&] {
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    RightToLeftRow row(ImVec2(300, 40));
    // place() positions the next item, so it goes before each button and is given the same size.
    row.place(ImVec2(100, 30));
    button("First", ImVec2(100, 30));
    row.place(ImVec2(50, 20));
    button("Second", ImVec2(50, 20));
  });
  h.frame();
  // The row spans x from 10 to 310. First is centred in the height of 40: 10 + (40 - 30) / 2 = 15.
  // It takes 100 px, so Second ends one spacing left of 210.
  EXPECT_EQ(h.items().find("First")->max.x, 310.0f);
  EXPECT_EQ(h.items().find("First")->min.y, 15.0f);
  EXPECT_EQ(h.items().find("Second")->max.x, 210.0f - ImGui::GetStyle().ItemSpacing.x);
}

TEST(Widgets, WrapRowStartsANewLine) {
  testing::Harness h;
  h.set_ui([&] {
    WrapRow row(250);
    for (const char* l : {"A", "B", "C"}) {
      row.place(100);
      button(l, ImVec2(100, 20));
    }
  });
  h.frame();
  // A and B need 200 px plus one spacing and fit in 250; C would need over 300 and wraps.
  EXPECT_EQ(h.items().find("A")->min.y, h.items().find("B")->min.y);
  EXPECT_GT(h.items().find("C")->min.y, h.items().find("A")->min.y);
}

TEST(Widgets, HoveredButtonShowsItsHoverColour) {
  testing::Harness h;
  h.set_ui([&] { button("Hot", ImVec2(100, 30)); });
  // The click ends with the button released and the pointer still over the item, so it is hovered
  // but not active.
  h.click("Hot");
  const ItemRecord* r = h.items().find("Hot");
  EXPECT_TRUE(testing::has_rect(h.draw_data(), r->min, r->max, ImGui::GetColorU32(ImGuiCol_ButtonHovered)));
  EXPECT_FALSE(testing::has_rect(h.draw_data(), r->min, r->max, ImGui::GetColorU32(ImGuiCol_ButtonActive)));
}

}  // namespace
}  // namespace quarn::ui
