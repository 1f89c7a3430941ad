// The dock as the application draws it: the requests of the tab menu and the
// title-button hook, and drags and clicks through the headless harness.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/panes/pane_host.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/files.hpp"

namespace quarn::ui {
namespace {
namespace fs = std::filesystem;
using enum Pane;

// One application per process: the configuration root is resolved once.
class DockApp : public quarn::ui::testing::AppSuite {
 protected:
  // The tests share one application, so each starts from preset 0. The file is removed again after
  // the preset, so that a save made while applying it cannot make written() true before the test
  // acts.
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    fs::remove(layout_path());
    apply_layout_preset(app_->view, 0);
    fs::remove(layout_path());
  }
  static fs::path layout_path() { return *root_ / "config" / "layout.json"; }
  static bool written() { return fs::exists(layout_path()); }
  App& app() { return *app_; }
};

// SetUp has just applied preset 0, so this holds that preset equal to the default layout.
TEST_F(DockApp, FirstStartUsesTheDefaultPreset) { EXPECT_EQ(app().view.dock, default_dock_layout()); }

TEST_F(DockApp, CloseTabOnTheOnlyTabRemovesTheGroup) {
  app().view.pending_close_tab = Timeline;
  apply_dock_requests(app().view);
  EXPECT_FALSE(app().view.pending_close_tab);
  EXPECT_FALSE(find_tab(app().view.dock, Timeline));
  // The children of node n are at 2n + 1 and 2n + 2. Timeline's group was node 2, and with it gone
  // its sibling, node 1, takes the root.
  EXPECT_EQ(app().view.dock.surfaces[0].tree.nodes[0].kind, DockNode::Kind::Horizontal) << "the sibling moved up";
  ASSERT_TRUE(written());
  EXPECT_EQ(load_dock_layout(), app().view.dock);
}

TEST_F(DockApp, CloseOthersOnAOneTabGroupWritesNothing) {
  const DockLayout before = app().view.dock;
  // Surface, node and the tab to keep. Timeline is alone in node 2, so there is nothing to close.
  app().view.pending_close_others = {0, 2, Timeline};
  apply_dock_requests(app().view);
  EXPECT_EQ(app().view.dock, before);
  EXPECT_FALSE(written());
  // The request is cleared even when it changes nothing, or it would run again in the next frame.
  EXPECT_FALSE(app().view.pending_close_others.keep);

  // Out of range or not a group: nothing either.
  for (CloseOthersRequest r :
       {CloseOthersRequest{5, 0, Audio}, CloseOthersRequest{0, 99, Audio}, CloseOthersRequest{0, 0, Audio}}) {
    // Surface 5 does not exist, node 99 is past the end and node 0 is a split.
    app().view.pending_close_others = r;
    apply_dock_requests(app().view);
    EXPECT_EQ(app().view.dock, before);
  }
  EXPECT_FALSE(written());

  // Node 8 holds five tabs, so here the request has something to close and the layout is saved.
  app().view.pending_close_others = {0, 8, Captions};
  apply_dock_requests(app().view);
  EXPECT_EQ(app().view.dock.surfaces[0].tree.nodes[8].leaf.tabs, std::vector{Captions});
  EXPECT_TRUE(written());
}

TEST_F(DockApp, ResetWinsOverACloseInTheSameFrameAndWritesOnce) {
  // Starts from another layout, so that the reset makes a visible difference.
  app().view.dock = wide_timeline_dock_layout();
  app().view.pending_close_tab = Inspector;
  app().view.layout_reset_requested = true;
  apply_dock_requests(app().view);
  EXPECT_EQ(app().view.dock, default_dock_layout());
  EXPECT_FALSE(app().view.layout_reset_requested);
  // The file's text has to match the default exactly; a layout saved with Inspector closed would
  // differ.
  EXPECT_EQ(fixtures::read_file(layout_path()), write_dock_layout_json(default_dock_layout()));
}

// Runs the dock in a harness as the application does: draw, then apply what was requested. The
// callback keeps a reference to the application, which must outlive this object.
struct Frames {
  // Wide enough that the five tabs of the narrow group are visible.
  testing::Harness harness{{.display = {2000.0f, 1000.0f}}};
  explicit Frames(App& app) {
    // Requests are applied after drawing, so one made by a tab takes effect in the same frame.
    harness.set_ui([&app] {
      dock_ui(app);
      apply_dock_requests(app.view);
    });
    // Gives the tests items and group rectangles to aim at before their first input.
    harness.frames(2);
  }
};

TEST_F(DockApp, DraggingInspectorOntoPreviewsRightEdgeSplitsIt) {
  Frames f(app());
  // Used only before the drag: the split rearranges the tree, so the nodes are fetched afresh
  // afterwards.
  const DockLeaf& preview = app().view.dock.surfaces[0].tree.nodes[4].leaf;
  ASSERT_GT(preview.rect.width(), 100.0f);
  const ItemRecord* tab = f.harness.items().find("Inspector");
  ASSERT_NE(tab, nullptr);
  // Ten points inside the right edge at half height, which asks for a split to the right and not
  // for a shared group.
  const ImVec2 target(preview.rect.max.x - 10.0f, (preview.rect.min.y + preview.rect.max.y) * 0.5f);
  // The drag takes an offset from the tab's centre, not a position, hence the subtraction.
  f.harness.drag("Inspector", ImVec2(target.x - tab->centre().x, target.y - tab->centre().y), 8);
  f.harness.frame();
  const auto& nodes = app().view.dock.surfaces[0].tree.nodes;
  ASSERT_EQ(nodes[4].kind, DockNode::Kind::Horizontal);
  EXPECT_EQ(nodes[4].split.fraction, 0.5f);
  // Node 4 became the split, so its children are 9 and 10. Preview stays first, on the left, and
  // the dropped tab comes second.
  EXPECT_EQ(nodes[9].leaf.tabs, std::vector{Preview});
  EXPECT_EQ(nodes[10].leaf.tabs, std::vector{Inspector});
  EXPECT_EQ(nodes[8].leaf.tabs, (std::vector{Titles, Captions, Effects, Export}));
  EXPECT_TRUE(dock_well_formed(app().view.dock));
}

TEST_F(DockApp, ANarrowRowShrinksItsTabsToKeepEveryOneInSight) {
  testing::Harness h{{.display = {1440.0f, 900.0f}}};
  h.set_ui([this] { dock_ui(app()); });
  h.frames(2);
  const DockLeaf& group = app().view.dock.surfaces[0].tree.nodes[8].leaf;
  ASSERT_EQ(group.tabs, (std::vector{Inspector, Titles, Captions, Effects, Export}));
  const float padding = 2 * ImGui::GetStyle().FramePadding.x;
  // The width the row would need unshrunk: each title with its padding on both sides and one point
  // between tabs.
  float natural = 0.0f;
  for (const char* title : {"Inspector", "Titles", "Captions", "Effects", "Sequence & Export"})
    natural += ImGui::CalcTextSize(title).x + padding + 1.0f;
  // A precondition: were the group wide enough, the checks below would pass without shrinking.
  ASSERT_GT(natural, group.rect.width()) << "the group is wide enough to hold its tabs unshrunk";

  float right = group.rect.min.x;
  for (const char* title : {"Inspector", "Titles", "Captions", "Effects", "Sequence & Export"}) {
    const ItemRecord* tab = h.items().find(title);
    ASSERT_NE(tab, nullptr) << title;
    // `right` is the end of the tab before, so the tabs keep their order and do not overlap.
    EXPECT_GE(tab->min.x, right) << title;
    EXPECT_LE(tab->max.x, group.rect.max.x) << title;
    EXPECT_GE(tab->max.x - tab->min.x, 1.0f) << title;
    right = tab->max.x;
  }
  // The longest title gave way; a row with room keeps its tab's full width.
  const ItemRecord* longest = h.items().find("Sequence & Export");
  EXPECT_LT(longest->max.x - longest->min.x, ImGui::CalcTextSize("Sequence & Export").x + padding);
  const ItemRecord* timeline = h.items().find("Timeline");
  ASSERT_NE(timeline, nullptr);
  EXPECT_FLOAT_EQ(timeline->max.x - timeline->min.x, ImGui::CalcTextSize("Timeline").x + padding);

  // The last tab is a click away, and its whole title shows on hover.
  h.click("Sequence & Export");
  // `active` is an index into the group's tabs. A click changes that index and not the tree, so
  // the reference is still good.
  EXPECT_EQ(group.tabs[group.active], Export);
  h.move_to(h.items().find("Sequence & Export")->centre());
  EXPECT_TRUE(testing::has_text(h.draw_data(), "Sequence & Export"));
  apply_layout_preset(app().view, 0);
}

TEST_F(DockApp, DraggingASeparatorChangesItsFraction) {
  Frames f(app());
  const float before = app().view.dock.surfaces[0].tree.nodes[0].split.fraction;
  // 200 of the 1000 points of height is a change of about 0.2; the check asks for more than 0.1,
  // leaving room for the parts that do not scale.
  f.harness.drag("dock-separator-0-0", ImVec2(0.0f, -200.0f), 6);
  f.harness.frame();
  const float after = app().view.dock.surfaces[0].tree.nodes[0].split.fraction;
  EXPECT_LT(after, before - 0.1f);
  EXPECT_GT(after, 0.0f);
  EXPECT_FALSE(written()) << "a drag stays in memory until the next save";
}

TEST_F(DockApp, MiddleClickClosesATab) {
  Frames f(app());
  const ItemRecord* tab = f.harness.items().find("Titles");
  ASSERT_NE(tab, nullptr);
  f.harness.move_to(tab->centre());
  f.harness.frame();
  // Press and release each get a frame of their own, as ImGui finds clicks by comparing the button
  // between frames.
  ImGui::GetIO().MouseDown[ImGuiMouseButton_Middle] = true;
  f.harness.frame();
  ImGui::GetIO().MouseDown[ImGuiMouseButton_Middle] = false;
  f.harness.frame();
  EXPECT_FALSE(find_tab(app().view.dock, Titles));
  EXPECT_TRUE(written());
}

TEST_F(DockApp, ContextMenuOffersItsThreeItems) {
  // Another preset than the default, so that the reset at the end has something to change.
  apply_layout_preset(app().view, 2);
  Frames f(app());
  const ItemRecord* tab = f.harness.items().find("Sequence & Export");
  ASSERT_NE(tab, nullptr);
  f.harness.move_to(tab->centre());
  f.harness.frame();
  ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = true;
  f.harness.frame();
  ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = false;
  f.harness.frames(2);
  for (const char* item : {"Close Tab", "Close Other Tabs", "Reset Layout"})
    EXPECT_NE(f.harness.items().find(item), nullptr) << item;
  // The menu is closed and the reset requested directly, so this checks how the request is handled
  // and not the click on the item.
  f.harness.press(SDL_SCANCODE_ESCAPE);
  app().view.layout_reset_requested = true;
  f.harness.frame();
  EXPECT_EQ(app().view.dock, default_dock_layout());

  EXPECT_EQ(app().view.library_page, LibraryPage::Art) << "the Library starts on Art";
}

TEST_F(DockApp, ATabDroppedOutsideFloatsAndSurvivesSaveAndLoad) {
  // A dock narrower than the window leaves room outside every group.
  apply_layout_preset(app().view, 0);
  testing::Harness harness({.display = {1000.0f, 700.0f}});
  harness.set_ui([this] {
    // Calls draw_dock itself to give the dock 700 of the window's 1000 points; a drop at x = 850
    // is then outside every group.
    draw_dock(app().view.dock, app().view.dock_interaction, {.body = [this](Pane p) { tab_body_ui(app(), p); }},
              {{0, 0}, {700, 700}});
  });
  harness.frames(2);
  const ItemRecord* tab = harness.items().find("Timeline");
  ASSERT_NE(tab, nullptr);
  harness.drag("Timeline", ImVec2(850.0f - tab->centre().x, 300.0f - tab->centre().y), 8);
  harness.frames(2);
  const DockLayout& dock = app().view.dock;
  // The drop adds a second surface, a floating window with Timeline as its only tab.
  ASSERT_EQ(dock.surfaces.size(), 2u);
  EXPECT_EQ(dock.surfaces[1].kind, DockSurface::Kind::Window);
  EXPECT_EQ(dock.surfaces[1].tree.nodes[0].leaf.tabs, std::vector{Timeline});
  EXPECT_FALSE(dock.surfaces[1].window.is_new) << "cleared after its first frame";
  EXPECT_FALSE(dock.surfaces[1].window.next_position) << "applied once";
  // The window's place is known once it has been drawn; the file has to carry it for the window to
  // come back there.
  ASSERT_TRUE(dock.surfaces[1].window.screen_rect);
  EXPECT_TRUE(harness.items().find("Timeline"));
  save_dock_layout(dock);
  auto loaded = load_dock_layout();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->surfaces[1].tree.nodes[0].leaf.tabs, std::vector{Timeline});
  EXPECT_EQ(loaded->surfaces[1].window.screen_rect, dock.surfaces[1].window.screen_rect);
}

}  // namespace
}  // namespace quarn::ui
