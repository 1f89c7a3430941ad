// Moving a tab between groups, onto a group's side and out into a floating window.
#include <algorithm>

#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {

std::size_t add_floating_window(DockLayout& layout, std::vector<Pane> tabs, ScreenRect rect) {
  DockSurface window;
  window.kind = DockSurface::Kind::Window;
  window.tree.nodes.push_back(DockNode::make_leaf(std::move(tabs)));
  window.tree.focused_node = 0;
  window.window.next_position = rect.min;
  window.window.next_size = ScreenVec{rect.width(), rect.height()};
  for (std::size_t s = 1; s < layout.surfaces.size(); ++s) {
    if (!layout.surfaces[s].has_tree()) {
      layout.surfaces[s] = std::move(window);
      layout.focused_surface = static_cast<std::uint32_t>(s);
      return s;
    }
  }
  layout.surfaces.push_back(std::move(window));
  layout.focused_surface = static_cast<std::uint32_t>(layout.surfaces.size() - 1);
  return layout.surfaces.size() - 1;
}

bool move_tab(DockLayout& layout, Pane pane, const DockTarget& target) {
  const auto from = find_tab(layout, pane);
  if (!from) return false;
  const std::size_t source_tabs = layout.surfaces[from->surface].tree.nodes[from->node].leaf.tabs.size();

  if (target.kind == DockTarget::Kind::Float) {
    // A floating window holding only this tab is already one.
    if (source_tabs == 1 && from->surface > 0) return false;
    remove_tab(layout, *from);
    add_floating_window(layout, {pane}, target.window);
    return true;
  }

  const auto to = find_tab(layout, target.group);
  if (!to) return false;
  const bool same_group = to->surface == from->surface && to->node == from->node;
  if (same_group && (target.kind == DockTarget::Kind::Insert || source_tabs == 1)) return false;

  remove_tab(layout, *from);
  // The removal may have moved the target group: find it again by its pane.
  const auto group = find_tab(layout, target.group);
  if (!group) return false;
  DockTree& tree = layout.surfaces[group->surface].tree;
  if (target.kind == DockTarget::Kind::Insert) {
    DockLeaf& leaf = tree.nodes[group->node].leaf;
    leaf.tabs.push_back(pane);
    leaf.active = static_cast<std::uint32_t>(leaf.tabs.size() - 1);
    tree.focused_node = static_cast<std::uint32_t>(group->node);
  } else if (!split_leaf(tree, group->node, target.side, 0.5f, {pane})) {
    // The tree is at its cap: the tab joins the group instead of getting lost.
    DockLeaf& leaf = tree.nodes[group->node].leaf;
    leaf.tabs.push_back(pane);
    leaf.active = static_cast<std::uint32_t>(leaf.tabs.size() - 1);
  }
  layout.focused_surface = static_cast<std::uint32_t>(group->surface);
  return true;
}

}  // namespace quarn::ui
