// The tree operations of the dock: split, find, remove, push.
#include <algorithm>

#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {
namespace {

// Counts the steps up to the root, where the parent of i is (i - 1) / 2. Index 4 goes to 1 and
// then 0, so its depth is 2.
std::size_t depth_of(std::size_t index) noexcept {
  std::size_t d = 0;
  while (index > 0) {
    index = (index - 1) / 2;
    ++d;
  }
  return d;
}

// The nodes are stored level by level, so the last slot in use is also one of the deepest. A tree
// without used slots gives 0.
std::size_t deepest_node_depth(const DockTree& tree) noexcept {
  for (std::size_t i = tree.nodes.size(); i-- > 0;)
    if (!tree.nodes[i].is_empty()) return depth_of(i);
  return 0;
}

// Copies the subtree at `from` (in `src`) to position `to` (in `dst`), recording where
// each old index went.
void copy_subtree(const std::vector<DockNode>& src, std::size_t from, std::vector<DockNode>& dst, std::size_t to,
                  std::optional<std::uint32_t>& focus, std::optional<std::uint32_t>& new_focus) {
  // An empty slot ends the branch, so anything stored below one is not copied.
  if (from >= src.size() || src[from].is_empty()) return;
  if (to >= dst.size()) dst.resize(to + 1);
  dst[to] = src[from];
  // The focus is compared with the old index and recorded under the new one; new_focus stays unset
  // if the focus lies outside this subtree.
  if (focus && *focus == from) new_focus = static_cast<std::uint32_t>(to);
  copy_subtree(src, 2 * from + 1, dst, 2 * to + 1, focus, new_focus);
  copy_subtree(src, 2 * from + 2, dst, 2 * to + 2, focus, new_focus);
}

// Runs on through empty slots down to the end of the array, so no stale node survives below a
// cleared one.
void clear_subtree(std::vector<DockNode>& nodes, std::size_t at) {
  if (at >= nodes.size()) return;
  nodes[at] = DockNode{};
  clear_subtree(nodes, 2 * at + 1);
  clear_subtree(nodes, 2 * at + 2);
}

}  // namespace

DockNode DockNode::make_leaf(std::vector<Pane> tabs) {
  DockNode n;
  n.kind = Kind::Leaf;
  n.leaf.tabs = std::move(tabs);
  return n;
}

DockNode DockNode::make_split(Kind kind, float fraction) {
  DockNode n;
  n.kind = kind;
  n.split.fraction = fraction;
  return n;
}

DockLayout DockLayout::with_main(std::vector<Pane> tabs) {
  DockLayout layout;
  DockSurface main;
  main.kind = DockSurface::Kind::Main;
  main.tree.nodes.push_back(DockNode::make_leaf(std::move(tabs)));
  layout.surfaces.push_back(std::move(main));
  return layout;
}

// The first match wins, in surface order and then node order. The result holds plain indices, so
// it goes stale once a tab is removed or a leaf is split.
std::optional<TabPlace> find_tab(const DockLayout& layout, Pane pane) {
  for (std::size_t s = 0; s < layout.surfaces.size(); ++s) {
    const DockSurface& surface = layout.surfaces[s];
    if (!surface.has_tree()) continue;
    for (std::size_t n = 0; n < surface.tree.nodes.size(); ++n) {
      const DockNode& node = surface.tree.nodes[n];
      if (!node.is_leaf()) continue;
      auto it = std::ranges::find(node.leaf.tabs, pane);
      if (it != node.leaf.tabs.end()) return TabPlace{s, n, static_cast<std::size_t>(it - node.leaf.tabs.begin())};
    }
  }
  return std::nullopt;
}

// Turns the leaf at `node` into a split whose children are the old leaf and a new one holding
// `tabs`, and returns the index of the new leaf. On nullopt the tree is unchanged and the caller
// still has to find a place for the tabs.
std::optional<std::size_t> split_leaf(DockTree& tree, std::size_t node, DockSide side, float fraction,
                                      std::vector<Pane> tabs) {
  if (node >= tree.nodes.size() || !tree.nodes[node].is_leaf()) return std::nullopt;
  // The depth is taken over the whole tree, so one deep branch can block a split elsewhere.
  const std::size_t d = std::max(deepest_node_depth(tree), depth_of(node));
  if (d + 2 > 16) return std::nullopt;
  // Room for every level down to d + 1. Splitting a lone root has d = 0 and needs 3 slots; the
  // largest accepted d, 14, needs 65535.
  const std::size_t wanted = (std::size_t{1} << (d + 2)) - 1;
  if (tree.nodes.size() < wanted) tree.nodes.resize(wanted);

  // Left and Above put the new group in the first child slot, Right and Below in the second.
  const bool new_first = side == DockSide::Left || side == DockSide::Above;
  const auto kind =
      side == DockSide::Left || side == DockSide::Right ? DockNode::Kind::Horizontal : DockNode::Kind::Vertical;
  // The leaf is taken out only after the resize, which may move the array, and before its slot is
  // overwritten by the split.
  DockNode old = std::move(tree.nodes[node]);
  const std::size_t first = 2 * node + 1, second = 2 * node + 2;
  const std::size_t fresh = new_first ? first : second;
  tree.nodes[new_first ? second : first] = std::move(old);
  tree.nodes[fresh] = DockNode::make_leaf(std::move(tabs));
  tree.nodes[node] = DockNode::make_split(kind, fraction);
  tree.focused_node = static_cast<std::uint32_t>(fresh);
  return fresh;
}

// Takes one tab out and closes the group, or the floating window, that it leaves empty. A place
// that is out of range or not a leaf is ignored. Closing a group moves other nodes, so places
// found earlier must be looked up again, as move_tab does.
void remove_tab(DockLayout& layout, const TabPlace& place) {
  if (place.surface >= layout.surfaces.size()) return;
  DockSurface& surface = layout.surfaces[place.surface];
  if (!surface.has_tree() || place.node >= surface.tree.nodes.size()) return;
  DockTree& tree = surface.tree;
  DockNode& node = tree.nodes[place.node];
  if (!node.is_leaf() || place.tab >= node.leaf.tabs.size()) return;

  auto& tabs = node.leaf.tabs;
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(place.tab));
  if (!tabs.empty()) {
    auto& active = node.leaf.active;
    // Keeps the same tab active when one before it goes: with three tabs and active 2, removing
    // tab 0 gives 1. Removing the active tab selects the one that slides into its position, or the
    // new last one if there is none.
    if (active > place.tab || active >= tabs.size()) active = active > 0 ? active - 1 : 0;
    return;
  }

  if (place.node == 0) {
    if (surface.kind == DockSurface::Kind::Window) {
      // The slot is emptied, not erased, so the indices of later surfaces stay valid;
      // add_floating_window can fill it again.
      surface = DockSurface{};
      if (layout.focused_surface && *layout.focused_surface == place.surface) layout.focused_surface.reset();
    } else {
      // The main surface stays, with no nodes, because surface 0 must remain the main one.
      tree.nodes.clear();
      tree.focused_node.reset();
    }
    return;
  }

  const std::size_t parent = (place.node - 1) / 2;
  // First children have odd indices and second children even ones, so 5 and 6 are siblings.
  const std::size_t sibling = place.node % 2 == 1 ? place.node + 1 : place.node - 1;
  // The sibling's subtree takes the place of the parent, and its old and new slots can overlap, so
  // it is read from the untouched tree and written to a copy. Removing leaf 1 moves node 2 to 0, 5
  // to 1 and 6 to 2.
  std::vector<DockNode> moved = tree.nodes;
  clear_subtree(moved, parent);
  std::optional<std::uint32_t> new_focus;
  copy_subtree(tree.nodes, sibling, moved, parent, tree.focused_node, new_focus);
  // A focus inside the sibling's subtree moves with it. A focus on the removed leaf or its parent
  // goes to the parent's slot, which now holds the sibling, and a focus in another branch keeps
  // its index.
  if (new_focus)
    tree.focused_node = new_focus;
  else if (tree.focused_node && (*tree.focused_node == place.node || *tree.focused_node == parent))
    tree.focused_node = static_cast<std::uint32_t>(parent);
  tree.nodes = std::move(moved);
}

// Adds the pane without looking for it first, so the caller must know that it is not in the dock;
// show_pane checks this.
void push_to_first_leaf(DockLayout& layout, Pane pane) {
  if (layout.surfaces.empty()) {
    layout = DockLayout::with_main({pane});
    return;
  }
  DockSurface& main = layout.surfaces[0];
  if (main.kind != DockSurface::Kind::Main) {
    // Only a hand-made file gets here; the pane still becomes reachable.
    main = DockSurface{.kind = DockSurface::Kind::Main, .tree = main.tree};
  }
  DockTree& tree = main.tree;
  for (DockNode& node : tree.nodes) {
    if (node.is_leaf()) {
      node.leaf.tabs.push_back(pane);
      node.leaf.active = static_cast<std::uint32_t>(node.leaf.tabs.size() - 1);
      return;
    }
    // In a well-formed tree an empty slot always has a leaf above it, at a lower index, unless the
    // root itself is empty. So this branch then fills the root.
    if (node.is_empty()) {
      node = DockNode::make_leaf({pane});
      return;
    }
  }
  // With an empty node list, as remove_tab leaves it, the new leaf becomes the root.
  tree.nodes.push_back(DockNode::make_leaf({pane}));
}

// Checks the rules that the tree operations rely on and changes nothing; validate_dock_layout is
// the counterpart that repairs.
bool dock_well_formed(const DockLayout& layout) {
  if (layout.surfaces.empty() || layout.surfaces[0].kind != DockSurface::Kind::Main) return false;
  if (layout.focused_surface && *layout.focused_surface >= layout.surfaces.size()) return false;
  std::array<int, kPaneCount> seen{};
  for (std::size_t s = 0; s < layout.surfaces.size(); ++s) {
    const DockSurface& surface = layout.surfaces[s];
    if (!surface.has_tree()) continue;
    if (s > 0 && surface.kind != DockSurface::Kind::Window) return false;
    const auto& nodes = surface.tree.nodes;
    if (nodes.size() >= kMaxDockNodes) return false;
    // A floating window must have content, while the main surface may be empty.
    if (surface.kind == DockSurface::Kind::Window && (nodes.empty() || nodes[0].is_empty())) return false;
    if (surface.tree.focused_node && *surface.tree.focused_node >= nodes.size()) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const DockNode& n = nodes[i];
      const bool has_parent_slot = i == 0 || nodes[(i - 1) / 2].is_split();
      if (!n.is_empty() && !has_parent_slot) return false;
      if (n.is_split()) {
        if (2 * i + 2 >= nodes.size() || nodes[2 * i + 1].is_empty() || nodes[2 * i + 2].is_empty()) return false;
        // Written as a negated range test so that NaN, which fails both comparisons, is rejected
        // too.
        if (!(n.split.fraction >= 0.0f && n.split.fraction <= 1.0f)) return false;
      } else if (n.is_leaf()) {
        if (n.leaf.tabs.empty() || n.leaf.active >= n.leaf.tabs.size()) return false;
        // The counts run across all surfaces, so a pane may appear once in the whole dock.
        for (Pane p : n.leaf.tabs)
          if (++seen[static_cast<std::size_t>(p)] > 1) return false;
      }
    }
  }
  return true;
}

}  // namespace quarn::ui
