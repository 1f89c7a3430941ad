#pragma once
// The dock's state: surfaces (the main dock area and floating windows), each with a
// binary tree of tab groups and splits kept in a flat list (children of node i at
// 2i+1 and 2i+2). This is exactly what layout.json stores; whatever the drawing keeps
// besides (drag state, drop targets, widget ids) lives elsewhere and is never stored.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "quarn/ui/dock/pane.hpp"

namespace quarn::ui {

struct ScreenPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};
using ScreenVec = ScreenPoint;

struct ScreenRect {
  ScreenPoint min;
  ScreenPoint max;
  static constexpr ScreenRect zero() noexcept { return {}; }
  // What a node carries until it is first laid out.
  static constexpr ScreenRect unset() noexcept {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
  }
  bool contains(ScreenPoint p) const noexcept { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
  float width() const noexcept { return max.x - min.x; }
  float height() const noexcept { return max.y - min.y; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct DockLeaf {
  ScreenRect rect = ScreenRect::unset();
  ScreenRect viewport = ScreenRect::unset();
  std::vector<Pane> tabs;
  std::uint32_t active = 0;
  float scroll = 0.0f;
  bool collapsed = false;
  bool tab_bar_hidden = false;
  friend bool operator==(const DockLeaf&, const DockLeaf&) = default;
};

struct DockSplit {
  ScreenRect rect = ScreenRect::unset();
  float fraction = 0.0f;
  bool fully_collapsed = false;
  std::int32_t collapsed_leaf_count = 0;
  friend bool operator==(const DockSplit&, const DockSplit&) = default;
};

// Only the payload of the node's kind is meaningful; the other stays default.
struct DockNode {
  enum class Kind : std::uint8_t { Empty, Leaf, Vertical, Horizontal };
  Kind kind = Kind::Empty;
  DockLeaf leaf;
  DockSplit split;

  static DockNode make_leaf(std::vector<Pane> tabs);
  static DockNode make_split(Kind kind, float fraction);
  bool is_empty() const noexcept { return kind == Kind::Empty; }
  bool is_leaf() const noexcept { return kind == Kind::Leaf; }
  bool is_split() const noexcept { return kind == Kind::Vertical || kind == Kind::Horizontal; }
  friend bool operator==(const DockNode&, const DockNode&) = default;
};

struct DockTree {
  std::vector<DockNode> nodes;
  std::optional<std::uint32_t> focused_node;
  bool collapsed = false;
  std::int32_t collapsed_leaf_count = 0;
  friend bool operator==(const DockTree&, const DockTree&) = default;
};

struct FloatingWindowState {
  std::optional<ScreenRect> screen_rect;
  bool dragged = false;
  std::optional<ScreenPoint> next_position;
  std::optional<ScreenVec> next_size;
  std::optional<float> expanded_height;
  bool is_new = true;
  bool minimized = false;
  friend bool operator==(const FloatingWindowState&, const FloatingWindowState&) = default;
};

struct DockSurface {
  enum class Kind : std::uint8_t { Empty, Main, Window };
  Kind kind = Kind::Empty;
  DockTree tree;
  FloatingWindowState window;  // Window only
  bool has_tree() const noexcept { return kind != Kind::Empty; }
  friend bool operator==(const DockSurface&, const DockSurface&) = default;
};

struct DockLayout {
  std::vector<DockSurface> surfaces;
  std::optional<std::uint32_t> focused_surface;

  // A main surface holding one tab group.
  static DockLayout with_main(std::vector<Pane> tabs);
  friend bool operator==(const DockLayout&, const DockLayout&) = default;
};

// Caps that keep a hand-made file from exhausting memory; the splits refuse to grow
// a tree past the node cap.
inline constexpr std::size_t kMaxDockNodes = std::size_t{1} << 16;
inline constexpr std::size_t kMaxDockSurfaces = 256;

struct TabPlace {
  std::size_t surface = 0;
  std::size_t node = 0;
  std::size_t tab = 0;
  friend bool operator==(const TabPlace&, const TabPlace&) = default;
};

// A tab group whose other tabs are to be closed, and the pane to keep.
struct CloseOthersRequest {
  std::size_t surface = 0;
  std::size_t node = 0;
  std::optional<Pane> keep;
};

enum class DockSide : std::uint8_t { Left, Right, Above, Below };

// Surfaces in order, then nodes, then tabs: the first occurrence.
std::optional<TabPlace> find_tab(const DockLayout& layout, Pane pane);

// Turns leaf `node` into a split with the old group and a new group of `tabs`; left
// and above put the new group first, `fraction` sizes the first child. The new group
// is focused. Returns its index, or none when `node` is no leaf or the tree would
// pass the node cap.
std::optional<std::size_t> split_leaf(DockTree& tree, std::size_t node, DockSide side, float fraction,
                                      std::vector<Pane> tabs);

// Removes one tab. A group left without tabs goes and its sibling takes the parent's
// place; an empty floating tree empties its surface.
void remove_tab(DockLayout& layout, const TabPlace& place);

// The pane as the last (and active) tab of the main tree's first group in index
// order; an empty position met first, or a tree without nodes, gets a new group.
void push_to_first_leaf(DockLayout& layout, Pane pane);

// Where a dragged tab goes. Groups are addressed by a pane they hold (each pane is in
// the dock once), never by a node index that the removal may shift.
struct DockTarget {
  enum class Kind : std::uint8_t { Insert, Side, Float };
  Kind kind = Kind::Insert;
  Pane group = Pane::Preview;  // Insert and Side: a pane of the target group
  DockSide side = DockSide::Left;
  ScreenRect window{};  // Float: the new window's rectangle
};

// Moves a tab; a move onto the group that holds only this tab, or into its own group,
// changes nothing. False when nothing changed.
bool move_tab(DockLayout& layout, Pane pane, const DockTarget& target);

// The surface index of a new floating window holding `tabs` (an empty slot is reused).
std::size_t add_floating_window(DockLayout& layout, std::vector<Pane> tabs, ScreenRect rect);

// Whether every surface's tree is well formed: splits have both children, leaves
// have tabs and no nodes below them, no node below an empty position, each pane at
// most once, indices in range, surface 0 the main surface.
bool dock_well_formed(const DockLayout& layout);

}  // namespace quarn::ui
