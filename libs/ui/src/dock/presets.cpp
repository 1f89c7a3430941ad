/*
 * Builds the preset dock layouts and brings a missing pane back into a dock. A preset starts as a
 * single Preview group on the main surface, and a list of steps then splits groups one after
 * another. A step names its group by a pane already in it, so the order of the steps decides the
 * shape of the tree.
 */
#include "quarn/ui/dock/presets.hpp"

#include "quarn/ui/dock/layout_file.hpp"

namespace quarn::ui {
namespace {

struct Step {
  Pane group;  // a pane of the group to split
  DockSide side;
  float fraction;
  std::vector<Pane> tabs;
};

// The group of a step must have been placed by with_main or an earlier step, because the result of
// find_tab is used without a check.
DockLayout build(const std::vector<Step>& steps) {
  DockLayout layout = DockLayout::with_main({Pane::Preview});
  for (const Step& step : steps) {
    const auto place = find_tab(layout, step.group);
    (void)split_leaf(layout.surfaces[0].tree, place->node, step.side, step.fraction, step.tabs);
  }
  sanitize_dock_rects(layout);
  return layout;
}

}  // namespace

// Traced by node index: the first step leaves Preview at 1 and Timeline at 2, the second puts
// MediaBin's group at 3 and Preview at 4, the third moves MediaBin's group to 7 and puts
// Inspector's at 8.
DockLayout default_dock_layout() {
  using enum Pane;
  return build({{Preview, DockSide::Below, 0.62f, {Timeline}},
                {Preview, DockSide::Left, 0.22f, {MediaBin, Library, Audio}},
                {MediaBin, DockSide::Right, 0.70f, {Inspector, Titles, Captions, Effects, Export}}});
}

DockLayout wide_timeline_dock_layout() {
  using enum Pane;
  return build({{Preview, DockSide::Below, 0.50f, {Timeline}},
                {Preview, DockSide::Left, 0.25f, {MediaBin, Library}},
                {MediaBin, DockSide::Right, 0.66f, {Inspector, Audio, Titles, Captions, Effects, Export}}});
}

DockLayout audio_mix_dock_layout() {
  using enum Pane;
  return build({{Preview, DockSide::Below, 0.40f, {Timeline}},
                {Preview, DockSide::Right, 0.50f, {MediaBin, Library, Inspector}},
                {Timeline, DockSide::Right, 0.65f, {Audio, Effects, Titles, Captions, Export}}});
}

// A pane found on any surface, floating windows included, is left as it is: its tab is not made
// active.
void show_pane(Pane pane, DockLayout& dock) {
  if (find_tab(dock, pane)) return;
  push_to_first_leaf(dock, pane);
}

}  // namespace quarn::ui
