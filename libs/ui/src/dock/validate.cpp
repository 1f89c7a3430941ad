// Repairs of a stored layout that reads but does not hold together.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "quarn/ui/dock/layout_file.hpp"

namespace quarn::ui {
namespace {

// A tree linked by pointers instead of indices, so a branch can move up a level without
// renumbering its nodes.
struct Subtree {
  DockNode node;
  std::unique_ptr<Subtree> first, second;
};

// Rebuilds the part of the tree below index i that can be kept, or returns null if nothing is
// left. First children are visited before second ones, and `seen` is shared, so the first
// occurrence of a pane is the one that stays.
std::unique_ptr<Subtree> collect(const std::vector<DockNode>& nodes, std::size_t i,
                                 std::array<bool, kPaneCount>& seen) {
  if (i >= nodes.size() || nodes[i].is_empty()) return nullptr;
  const DockNode& n = nodes[i];
  if (n.is_leaf()) {
    // Nodes below a group are dropped with it: the group wins.
    auto out = std::make_unique<Subtree>();
    out->node.kind = DockNode::Kind::Leaf;
    out->node.leaf = n.leaf;
    auto& tabs = out->node.leaf.tabs;
    tabs.clear();
    for (Pane p : n.leaf.tabs) {
      auto& s = seen[static_cast<std::size_t>(p)];
      if (!s) tabs.push_back(p);
      s = true;
    }
    if (tabs.empty()) return nullptr;
    if (out->node.leaf.active >= tabs.size()) out->node.leaf.active = 0;
    if (!std::isfinite(out->node.leaf.scroll)) out->node.leaf.scroll = 0.0f;
    return out;
  }
  auto first = collect(nodes, 2 * i + 1, seen);
  auto second = collect(nodes, 2 * i + 2, seen);
  // A split needs two children, so a single survivor takes its place. If the leaf at 1 held
  // nothing but duplicates, the leaf at 2 becomes the root.
  if (!first) return second;
  if (!second) return first;
  auto out = std::make_unique<Subtree>();
  out->node.kind = n.kind;
  out->node.split = n.split;
  float& f = out->node.split.fraction;
  // NaN is handled first because clamp would pass it through; an infinity ends at 0 or 1.
  f = std::isnan(f) ? 0.5f : std::clamp(f, 0.0f, 1.0f);
  out->first = std::move(first);
  out->second = std::move(second);
  return out;
}

// Turns the pointers back into array positions, growing the array if an index lies past its end.
void place(Subtree& sub, std::vector<DockNode>& out, std::size_t i) {
  if (i >= out.size()) out.resize(i + 1);
  out[i] = std::move(sub.node);
  if (sub.first) place(*sub.first, out, 2 * i + 1);
  if (sub.second) place(*sub.second, out, 2 * i + 2);
}

void repair_tree(DockTree& tree, std::array<bool, kPaneCount>& seen) {
  auto root = collect(tree.nodes, 0, seen);
  std::vector<DockNode> nodes(tree.nodes.size());
  if (root) place(*root, nodes, 0);
  // The array keeps its old length, so the focus is dropped only if it was already out of range.
  tree.nodes = std::move(nodes);
  if (tree.focused_node && *tree.focused_node >= tree.nodes.size()) tree.focused_node.reset();
}

}  // namespace

// Returns false only when a size limit is exceeded, and checks this before changing anything.
// Other damage is repaired in place.
bool validate_dock_layout(DockLayout& layout) {
  if (layout.surfaces.size() > kMaxDockSurfaces) return false;
  for (const DockSurface& s : layout.surfaces)
    if (s.tree.nodes.size() > kMaxDockNodes) return false;

  if (layout.surfaces.empty()) layout.surfaces.emplace_back();
  if (layout.surfaces[0].kind != DockSurface::Kind::Main) {
    DockSurface main;
    main.kind = DockSurface::Kind::Main;
    if (layout.surfaces[0].has_tree()) main.tree = std::move(layout.surfaces[0].tree);
    layout.surfaces[0] = std::move(main);
  }
  // Shared by all surfaces: a pane stored twice stays on the earlier surface, so the main one
  // takes precedence.
  std::array<bool, kPaneCount> seen{};
  for (std::size_t i = 0; i < layout.surfaces.size(); ++i) {
    DockSurface& s = layout.surfaces[i];
    if (!s.has_tree()) continue;
    // There can be one main surface, so a later one becomes a floating window with a default
    // window state.
    if (i > 0 && s.kind == DockSurface::Kind::Main) {
      s.kind = DockSurface::Kind::Window;
      s.window = FloatingWindowState{};
    }
    repair_tree(s.tree, seen);
    if (i > 0 && (s.tree.nodes.empty() || s.tree.nodes[0].is_empty())) s = DockSurface{};
  }
  // Runs after the repairs, since the loop may just have emptied the focused window.
  if (layout.focused_surface &&
      (*layout.focused_surface >= layout.surfaces.size() || !layout.surfaces[*layout.focused_surface].has_tree()))
    layout.focused_surface.reset();
  return true;
}

}  // namespace quarn::ui
