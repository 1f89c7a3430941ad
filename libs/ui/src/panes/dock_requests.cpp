// The layout changes the tab menu, the hub and the View menu ask for, on the
// application's dock.
#include <utility>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/panes/pane_host.hpp"

namespace quarn::ui {

// Turns the layout requests left in the view state into edits of its dock, and saves the layout
// when one of them took effect. Requests are consumed as they are read: the single close first,
// then closing the other tabs of a leaf, then the reset. The closes work on the same dock in turn,
// so the second sees what the first left behind.
void apply_layout_preset(ViewState& view, int preset) {
  view.dock = preset == 0 ? default_dock_layout() : preset == 1 ? wide_timeline_dock_layout() : audio_mix_dock_layout();
  save_dock_layout(view.dock);
}

void apply_dock_requests(ViewState& view) {
  DockLayout& dock = view.dock;
  bool changed = false;
  if (auto pane = std::exchange(view.pending_close_tab, std::nullopt)) {
    if (auto place = find_tab(dock, *pane)) {
      remove_tab(dock, *place);
      changed = true;
    }
  }
  // Copied before `keep` is cleared, so the request runs once even when the checks below reject
  // it.
  const CloseOthersRequest others = view.pending_close_others;
  view.pending_close_others.keep.reset();
  // Surface and node are plain indices that may no longer fit the dock, for instance after the
  // close above, so each is checked before it is used.
  if (others.keep && others.surface < dock.surfaces.size() && dock.surfaces[others.surface].has_tree() &&
      others.node < dock.surfaces[others.surface].tree.nodes.size() &&
      dock.surfaces[others.surface].tree.nodes[others.node].is_leaf()) {
    // The panes are listed first because removing tabs changes the list being walked. Each is then
    // looked up afresh, since a removal can also shift places.
    std::vector<Pane> closing;
    for (Pane p : dock.surfaces[others.surface].tree.nodes[others.node].leaf.tabs)
      if (p != *others.keep) closing.push_back(p);
    for (Pane p : closing) {
      if (auto place = find_tab(dock, p)) {
        remove_tab(dock, *place);
        changed = true;
      }
    }
  }
  // A reset replaces the whole dock, discarding the closes made above, and one save covers both.
  if (view.layout_reset_requested) {
    view.layout_reset_requested = false;
    dock = default_dock_layout();
    save_dock_layout(dock);
  } else if (changed) {
    save_dock_layout(dock);
  }
}

}  // namespace quarn::ui
