// The writer of layout.json.
#include <cmath>

#include "quarn/core/json/writer.hpp"
#include "quarn/ui/dock/layout_file.hpp"

namespace quarn::ui {
namespace {
using core::json::Writer;

// JSON has no notation for infinity or NaN, so such a value goes out as null and the text stays
// parseable.
void number(Writer& w, float x) {
  if (std::isfinite(x))
    w.f32(x);
  else
    w.null();
}

void point(Writer& w, ScreenPoint p) {
  w.begin_object();
  w.key("x");
  number(w, p.x);
  w.key("y");
  number(w, p.y);
  w.end_object();
}

void rect(Writer& w, const ScreenRect& r) {
  w.begin_object();
  w.key("min");
  point(w, r.min);
  w.key("max");
  point(w, r.max);
  w.end_object();
}

void leaf(Writer& w, const DockLeaf& l) {
  w.begin_object();
  w.key("rect");
  rect(w, l.rect);
  w.key("viewport");
  rect(w, l.viewport);
  w.key("tabs");
  w.begin_array();
  // The order of this array must be kept, because "active" below is an index into it.
  for (Pane p : l.tabs) pane_to_json(w, p);
  w.end_array();
  w.key("active");
  w.u64(l.active);
  w.key("scroll");
  number(w, l.scroll);
  w.key("collapsed");
  w.boolean(l.collapsed);
  w.key("tab_bar_hidden");
  w.boolean(l.tab_bar_hidden);
  w.end_object();
}

void split(Writer& w, const DockSplit& s) {
  w.begin_object();
  w.key("rect");
  rect(w, s.rect);
  w.key("fraction");
  number(w, s.fraction);
  w.key("fully_collapsed");
  w.boolean(s.fully_collapsed);
  w.key("collapsed_leaf_count");
  w.i64(s.collapsed_leaf_count);
  w.end_object();
}

// An empty slot is written as the string "Empty" instead of being left out, because the place in
// the array is what links a node to its parent: the children of index i sit at 2i+1 and 2i+2.
void node(Writer& w, const DockNode& n) {
  if (n.is_empty()) {
    w.string("Empty");
    return;
  }
  w.begin_object();
  if (n.is_leaf()) {
    w.key("Leaf");
    leaf(w, n.leaf);
  } else {
    // Empty slots and leaves are dealt with above, so a split is left, and a kind other than
    // Vertical is written as Horizontal.
    w.key(n.kind == DockNode::Kind::Vertical ? "Vertical" : "Horizontal");
    split(w, n.split);
  }
  w.end_object();
}

void tree(Writer& w, const DockTree& t) {
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (const DockNode& n : t.nodes) node(w, n);
  w.end_array();
  w.key("focused_node");
  // No focus is null, which stays distinct from 0, the index of the root.
  t.focused_node ? w.u64(*t.focused_node) : w.null();
  w.key("collapsed");
  w.boolean(t.collapsed);
  w.key("collapsed_leaf_count");
  w.i64(t.collapsed_leaf_count);
  w.end_object();
}

// Unset optionals keep their key and get null, so the object has the same seven keys for each
// window.
void window_state(Writer& w, const FloatingWindowState& s) {
  w.begin_object();
  w.key("screen_rect");
  s.screen_rect ? rect(w, *s.screen_rect) : w.null();
  w.key("dragged");
  w.boolean(s.dragged);
  w.key("next_position");
  s.next_position ? point(w, *s.next_position) : w.null();
  w.key("next_size");
  s.next_size ? point(w, *s.next_size) : w.null();
  w.key("expanded_height");
  s.expanded_height ? number(w, *s.expanded_height) : w.null();
  w.key("new");
  w.boolean(s.is_new);
  w.key("minimized");
  w.boolean(s.minimized);
  w.end_object();
}

}  // namespace

// Surfaces go out in memory order, empty ones included, since focused_surface is an index into
// this array. With an empty surface at 1 and the focus at 2, dropping the empty one would shift
// the focused window to 1.
std::string write_dock_layout_json(const DockLayout& layout) {
  Writer w;
  w.begin_object();
  w.key("surfaces");
  w.begin_array();
  for (const DockSurface& s : layout.surfaces) {
    switch (s.kind) {
      case DockSurface::Kind::Empty: w.string("Empty"); break;
      case DockSurface::Kind::Main:
        w.begin_object();
        w.key("Main");
        tree(w, s.tree);
        w.end_object();
        break;
      case DockSurface::Kind::Window:
        w.begin_object();
        w.key("Window");
        // A window is a two-element array told apart by position: the tree first, then the window
        // state.
        w.begin_array();
        tree(w, s.tree);
        window_state(w, s.window);
        w.end_array();
        w.end_object();
        break;
    }
  }
  w.end_array();
  w.key("focused_surface");
  layout.focused_surface ? w.u64(*layout.focused_surface) : w.null();
  w.end_object();
  return std::move(w).take();
}

}  // namespace quarn::ui
