// The dock model: presets built through the split, removals, show_pane, and the
// invariants kept by random operation sequences.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/dock/tab_widths.hpp"

namespace quarn::ui {
namespace {
using enum Pane;
using Kind = DockNode::Kind;

// One row of a preset's node table. The fraction is compared only for splits and the tabs only for
// leaves, so the 0 in leaf rows is just there to reach the third field.
struct Expected {
  Kind kind;
  float fraction = 0.0f;
  std::vector<Pane> tabs = {};
};

// A preset's builder with the nodes it must produce, listed by index. Indices past the end of the
// list are expected to be Empty.
struct PresetCase {
  const char* name;
  DockLayout (*build)();
  std::vector<Expected> nodes;  // nodes 0..8; 9..14 empty
  std::uint32_t focused;
};

// The tables are in index order, with the children of node i at 2i+1 and 2i+2. In Default, node 0
// splits into 1 and 2, node 1 into 3 and 4, and node 3 into 7 and 8. Nodes 5 and 6 are Empty
// because their parent, node 2, is the Timeline leaf.
TEST(dock_model, PresetsMatchTheirNodeTables) {
  const std::vector<PresetCase> cases = {
      {"Default",
       default_dock_layout,
       {{Kind::Vertical, 0.62f},
        {Kind::Horizontal, 0.22f},
        {Kind::Leaf, 0, {Timeline}},
        {Kind::Horizontal, 0.70f},
        {Kind::Leaf, 0, {Preview}},
        {Kind::Empty},
        {Kind::Empty},
        {Kind::Leaf, 0, {MediaBin, Library, Audio}},
        {Kind::Leaf, 0, {Inspector, Titles, Captions, Effects, Export}}},
       8},
      {"WideTimeline",
       wide_timeline_dock_layout,
       {{Kind::Vertical, 0.50f},
        {Kind::Horizontal, 0.25f},
        {Kind::Leaf, 0, {Timeline}},
        {Kind::Horizontal, 0.66f},
        {Kind::Leaf, 0, {Preview}},
        {Kind::Empty},
        {Kind::Empty},
        {Kind::Leaf, 0, {MediaBin, Library}},
        {Kind::Leaf, 0, {Inspector, Audio, Titles, Captions, Effects, Export}}},
       8},
      {"AudioAndMix",
       audio_mix_dock_layout,
       {{Kind::Vertical, 0.40f},
        {Kind::Horizontal, 0.50f},
        {Kind::Horizontal, 0.65f},
        {Kind::Leaf, 0, {Preview}},
        {Kind::Leaf, 0, {MediaBin, Library, Inspector}},
        {Kind::Leaf, 0, {Timeline}},
        {Kind::Leaf, 0, {Audio, Effects, Titles, Captions, Export}},
        {Kind::Empty},
        {Kind::Empty}},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DockLayout layout = c.build();
    ASSERT_EQ(layout.surfaces.size(), 1u);
    EXPECT_FALSE(layout.focused_surface);
    const DockTree& tree = layout.surfaces[0].tree;
    // Fifteen entries are four full levels, 1+2+4+8. AudioAndMix has them too, although its groups
    // end at node 6.
    ASSERT_EQ(tree.nodes.size(), 15u);
    EXPECT_EQ(tree.focused_node, c.focused);
    for (std::size_t i = 0; i < 15; ++i) {
      SCOPED_TRACE(i);
      const DockNode& n = tree.nodes[i];
      const Expected e = i < c.nodes.size() ? c.nodes[i] : Expected{Kind::Empty};
      // Must stop on a mismatch, because the kind decides whether the split or the leaf fields are
      // read next.
      ASSERT_EQ(n.kind, e.kind);
      if (n.is_split()) {
        EXPECT_EQ(n.split.fraction, e.fraction);
        EXPECT_EQ(n.split.rect, ScreenRect::zero());
      }
      if (n.is_leaf()) {
        EXPECT_EQ(n.leaf.tabs, e.tabs);
        EXPECT_EQ(n.leaf.active, 0u);
        EXPECT_EQ(n.leaf.rect, ScreenRect::zero());
        EXPECT_EQ(n.leaf.viewport, ScreenRect::zero());
      }
    }
    EXPECT_TRUE(dock_well_formed(layout));
  }
}

// The last argument of fit_tab_widths is the gap, and one is counted per tab: 50 + 60 + 2 gaps
// fill 112 exactly. With 153 for {40, 100, 60}, 150 remain after three gaps; 100 comes down to 60,
// then both shrink to 55. In the fractional case 100 - 2 - 30.5 leaves 67.5, and the shrunk tab
// takes 67.
TEST(dock_model, TabWidthsShrinkTheWidestFirst) {
  struct Case {
    std::vector<float> natural;
    float available;
    std::vector<float> expected;
  } cases[] = {
      {{50, 60}, 200, {50, 60}},            // room to spare: untouched
      {{50, 60}, 112, {50, 60}},            // exactly full, gaps included
      {{50, 60}, 107, {50, 55}},            // the widest alone gives way
      {{40, 100, 60}, 153, {40, 55, 55}},   // down to the next, then both
      {{40, 100, 60}, 63, {20, 20, 20}},    // all equal at last
      {{30, 30}, 2, {1, 1}},                // never below a point
      {{30.5f, 80.25f}, 100, {30.5f, 67}},  // a shrunk tab takes whole points
      {{}, 10, {}},
  };
  for (const Case& c : cases) {
    // The available width differs in each row, so printing it is enough to identify the failing
    // one.
    const auto got = fit_tab_widths(c.natural, c.available, 1.0f);
    EXPECT_EQ(got, c.expected) << c.available;
  }
}

TEST(dock_model, SplitGrowsTheListAndCarriesTheUnsetRectangle) {
  DockLayout layout = DockLayout::with_main({Preview});
  DockTree& tree = layout.surfaces[0].tree;
  // The result is the index of the new group. Node 0 turns into the split, the new group takes
  // child 1 for Above, and the old group moves to child 2.
  ASSERT_EQ(split_leaf(tree, 0, DockSide::Above, 0.3f, {Timeline}), 1u);
  EXPECT_EQ(tree.nodes.size(), 3u);
  EXPECT_EQ(tree.nodes[0].kind, Kind::Vertical);
  // The new split and the new group have no rectangle of their own yet; both show the unset one
  // that with_main gave the original leaf.
  EXPECT_EQ(tree.nodes[0].split.rect, ScreenRect::unset());
  EXPECT_EQ(tree.nodes[1].leaf.tabs, std::vector{Timeline});  // above: the new group first
  EXPECT_EQ(tree.nodes[1].leaf.rect, ScreenRect::unset());
  EXPECT_EQ(tree.nodes[2].leaf.tabs, std::vector{Preview});
  EXPECT_EQ(tree.focused_node, 1u);
  EXPECT_FALSE(split_leaf(tree, 0, DockSide::Left, 0.5f, {Audio})) << "a split is no group";
  // Splitting down one branch stops at the node cap instead of growing without end.
  std::size_t leaf = 2;
  int splits = 0;
  // Each pass splits the group just made. A child's index is about twice its parent's, so the list
  // roughly doubles with each level. The loop ends when split_leaf returns no index.
  while (auto fresh = split_leaf(tree, leaf, DockSide::Right, 0.5f, {})) {
    leaf = *fresh;
    ++splits;
    // Bounds the loop in case split_leaf never refuses.
    ASSERT_LT(splits, 40);
  }
  EXPECT_LE(tree.nodes.size(), kMaxDockNodes);
}

TEST(dock_model, RemovingTheOnlyTabPromotesTheSibling) {
  DockLayout layout = default_dock_layout();
  // Closing Timeline (node 2) lifts the upper split (node 1 and below) into the root.
  remove_tab(layout, *find_tab(layout, Timeline));
  // The promoted subtree is renumbered as it moves up one level: node 1 becomes 0, 3 becomes 1, 4
  // becomes 2, 7 becomes 3 and 8 becomes 4. An index kept from before the removal is therefore
  // stale.
  const auto& nodes = layout.surfaces[0].tree.nodes;
  EXPECT_EQ(nodes[0].kind, Kind::Horizontal);
  EXPECT_EQ(nodes[0].split.fraction, 0.22f);
  EXPECT_EQ(nodes[1].kind, Kind::Horizontal);
  EXPECT_EQ(nodes[1].split.fraction, 0.70f);
  EXPECT_EQ(nodes[2].leaf.tabs, std::vector{Preview});
  EXPECT_EQ(nodes[3].leaf.tabs, (std::vector{MediaBin, Library, Audio}));
  EXPECT_EQ(nodes[4].leaf.tabs, (std::vector{Inspector, Titles, Captions, Effects, Export}));
  EXPECT_TRUE(dock_well_formed(layout));
  EXPECT_EQ(layout.surfaces[0].tree.focused_node, 4u) << "the focused group moved with its subtree";

  // A removal before the active tab keeps the same tab active.
  auto place = find_tab(layout, Captions);
  // Captions is at index 2 behind Inspector and Titles. Removing Inspector moves it to index 1, so
  // the stored active index has to go down with it.
  layout.surfaces[0].tree.nodes[place->node].leaf.active = 2;
  remove_tab(layout, *find_tab(layout, Inspector));
  EXPECT_EQ(layout.surfaces[0].tree.nodes[4].leaf.tabs[layout.surfaces[0].tree.nodes[4].leaf.active], Captions);
}

// Which tab a group shows after one of its four tabs is closed: the active one keeps
// its place unless it was closed, then its right neighbour takes over, or the left
// one when it was the last.
TEST(dock_model, ClosingATabPicksTheNextActiveOne) {
  struct Case {
    std::uint32_t active;
    Pane closed;
    Pane shown;
  };
  // The tabs are Preview 0, Library 1, Captions 2, Audio 3. Closing Library while it is active
  // leaves index 1, which is now Captions. Closing Audio while it is active leaves index 3 past
  // the end, so it drops to 2, again Captions. Closing Preview with 2 active lowers the index to 1
  // and still shows Captions.
  for (const Case& c : {Case{1, Library, Captions}, Case{0, Preview, Library}, Case{3, Audio, Captions},
                        Case{2, Preview, Captions}, Case{1, Audio, Library}, Case{3, Preview, Audio}}) {
    DockLayout layout = DockLayout::with_main({Preview, Library, Captions, Audio});
    // The reference stays usable after the removal because three tabs remain, so the group and its
    // node are not taken away.
    DockLeaf& leaf = layout.surfaces[0].tree.nodes[0].leaf;
    leaf.active = c.active;
    remove_tab(layout, *find_tab(layout, c.closed));
    ASSERT_LT(leaf.active, leaf.tabs.size());
    EXPECT_EQ(leaf.tabs[leaf.active], c.shown) << "active " << c.active << ", closed " << pane_name(c.closed);
  }
}

TEST(dock_model, FloatingWindowEmptiesItsSurfaceWithItsLastTab) {
  DockLayout layout = default_dock_layout();
  ASSERT_TRUE(move_tab(layout, Inspector, {.kind = DockTarget::Kind::Float, .window = {{10, 10}, {300, 200}}}));
  ASSERT_EQ(layout.surfaces.size(), 2u);
  EXPECT_EQ(layout.surfaces[1].kind, DockSurface::Kind::Window);
  // The window's position comes from the first corner of the rectangle given to move_tab.
  EXPECT_EQ(layout.surfaces[1].window.next_position, (ScreenPoint{10, 10}));
  EXPECT_EQ(layout.focused_surface, 1u);
  remove_tab(layout, *find_tab(layout, Inspector));
  // The emptied surface keeps its slot in the list and just changes kind. The focus, which pointed
  // to it, is cleared.
  EXPECT_EQ(layout.surfaces[1].kind, DockSurface::Kind::Empty);
  EXPECT_FALSE(layout.focused_surface);
}

// First means the lowest node index, not the first group met when descending the tree. In Default
// that is Timeline at node 2, although the leftmost branch leads down to node 7.
TEST(dock_model, ShowPaneFillsTheFirstGroup) {
  struct Case {
    DockLayout (*build)();
    std::size_t node;
  };
  for (const Case c :
       {Case{default_dock_layout, 2}, Case{wide_timeline_dock_layout, 2}, Case{audio_mix_dock_layout, 3}}) {
    DockLayout layout = c.build();
    // Effects shares its group with other panes in these three presets, so removing it promotes
    // nothing and the expected node numbers still apply.
    remove_tab(layout, *find_tab(layout, Effects));
    show_pane(Effects, layout);
    const DockLeaf& leaf = layout.surfaces[0].tree.nodes[c.node].leaf;
    EXPECT_EQ(leaf.tabs.back(), Effects);
    EXPECT_EQ(leaf.active, leaf.tabs.size() - 1);
    const DockLayout before = layout;
    show_pane(Effects, layout);
    EXPECT_EQ(layout, before) << "a shown pane is not added twice";
  }
  DockLayout empty = DockLayout::with_main({Preview});
  remove_tab(empty, *find_tab(empty, Preview));
  // Removing the last pane of the main surface leaves no nodes at all, so show_pane has to create
  // a root group instead of adding to one.
  EXPECT_TRUE(empty.surfaces[0].tree.nodes.empty());
  show_pane(Audio, empty);
  EXPECT_EQ(empty.surfaces[0].tree.nodes.at(0).leaf.tabs, std::vector{Audio});
}

TEST(dock_model, MovesAddressGroupsByPane) {
  DockLayout layout = default_dock_layout();
  // Onto its own single-tab group: nothing changes.
  EXPECT_FALSE(move_tab(layout, Timeline, {.kind = DockTarget::Kind::Side, .group = Timeline, .side = DockSide::Left}));
  // Timeline's removal shifts the Preview group from node 4 to node 2; the move still lands there.
  ASSERT_TRUE(move_tab(layout, Timeline, {.kind = DockTarget::Kind::Insert, .group = Preview}));
  const auto place = find_tab(layout, Timeline);
  // The expected place is built from wherever Preview is now, with tab index 1, because the
  // inserted tab goes behind the single one already there.
  EXPECT_EQ(place, find_tab(layout, Preview).transform([](TabPlace p) { return TabPlace{p.surface, p.node, 1}; }));
  EXPECT_TRUE(dock_well_formed(layout));
}

// Random sequences of every operation keep each pane at most once and every tree well
// formed, and the file form of the sanitised layout reads back as the same layout.
TEST(dock_model, RandomOperationSequencesKeepTheInvariants) {
  // A fixed seed makes the sequence repeatable, so the step number in a failure message is enough
  // to get back to the same operation.
  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  DockLayout layout = default_dock_layout();
  for (int step = 0; step < 100'000; ++step) {
    // The 10 is the number of panes. If one is added, this has to grow or the new pane may never
    // be drawn.
    const Pane pane = kAllPanes[pick(10)];
    const Pane other = kAllPanes[pick(10)];
    const auto side = static_cast<DockSide>(pick(4));
    switch (pick(8)) {
      case 0:
        // split_leaf puts the given pane in without looking for it elsewhere, so it may be called
        // only for a pane that is not shown yet. The fraction runs from 0.00 to 1.00 with both
        // ends included.
        if (auto p = find_tab(layout, other); p && !find_tab(layout, pane))
          (void)split_leaf(layout.surfaces[p->surface].tree, p->node, side, pick(101) / 100.0f, {pane});
        break;
      case 1:
        if (auto p = find_tab(layout, pane)) remove_tab(layout, *p);
        break;
      // The results of the moves are ignored on purpose: the pane or the target may be absent, or
      // both may be the same pane. A refused move must leave the layout well formed too.
      case 2: (void)move_tab(layout, pane, {.kind = DockTarget::Kind::Side, .group = other, .side = side}); break;
      case 3: (void)move_tab(layout, pane, {.kind = DockTarget::Kind::Insert, .group = other}); break;
      case 4: (void)move_tab(layout, pane, {.kind = DockTarget::Kind::Float, .window = {{1, 2}, {300, 400}}}); break;
      case 5:
        if (auto p = find_tab(layout, pane)) {
          // The other tabs are collected first, since removing them while walking the group's own
          // list would invalidate the loop. Each is then looked up again, as its index shifts with
          // the removals before it. The pane itself stays, so the group survives.
          std::vector<Pane> others;
          for (Pane t : layout.surfaces[p->surface].tree.nodes[p->node].leaf.tabs)
            if (t != pane) others.push_back(t);
          for (Pane t : others) remove_tab(layout, *find_tab(layout, t));
        }
        break;
      case 6:
        // A reset happens in about one step of 400, so most sequences run long enough to reach
        // unusual trees.
        if (pick(50) == 0) layout = kAllPanes[pick(3)] == Preview ? default_dock_layout() : audio_mix_dock_layout();
        break;
      default: show_pane(pane, layout); break;
    }
    ASSERT_TRUE(dock_well_formed(layout)) << "step " << step;
    // The round trip through text is much slower than one operation, so it runs on 1031 of the
    // 100,000 steps.
    if (step % 97 == 0) {
      // Works on a copy, so that sanitising does not change the layout on which the sequence
      // continues.
      DockLayout stored = layout;
      sanitize_dock_rects(stored);
      auto back = read_dock_layout_json(write_dock_layout_json(stored));
      ASSERT_TRUE(back.has_value()) << back.error().message();
      ASSERT_EQ(*back, stored) << "step " << step;
      DockLayout validated = *back;
      ASSERT_TRUE(validate_dock_layout(validated));
      ASSERT_EQ(validated, stored) << "a well-formed layout passes the repairs unchanged";
    }
  }
}

}  // namespace
}  // namespace quarn::ui
