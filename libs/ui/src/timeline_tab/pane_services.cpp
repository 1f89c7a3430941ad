/*
 * Applies a click on a clip to the selection, together with the clips linked to it, and formats a
 * shortcut's first binding as a hint: the parts A and B give " (A+B)", and an unbound action gives
 * an empty string.
 */
#include <fmt/format.h>

#include "quarn/core/edit/clips.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/timeline_tab/timeline_tab.hpp"

namespace quarn::ui {

void select_clip_group(core::EditorState& edit, DocumentState& document, std::string_view clip_id,
                       std::optional<std::string> track_id, bool additive, bool alone) {
  const core::Sequence* seq = active_sequence(edit);
  std::vector<std::string> group;
  if (alone || seq == nullptr) {
    group.emplace_back(clip_id);
  } else {
    group = core::link_group_ids(*seq, clip_id);
  }
  std::set<std::string>& selected = edit.selection;
  // The clicked clip alone decides the direction of an additive click: if it is selected, its
  // whole group is removed, otherwise the whole group is added, even when some linked clips were
  // already in the other state.
  if (!additive) {
    selected = std::set<std::string>(group.begin(), group.end());
  } else if (selected.contains(std::string(clip_id))) {
    for (const std::string& id : group) selected.erase(id);
  } else {
    selected.insert(group.begin(), group.end());
  }
  if (track_id) document.active_track_id = std::move(track_id);
}

std::string shortcut_hint(const core::Keymap& keymap, core::ShortcutAction action) {
  const auto it = keymap.bindings.find(action);
  if (it == keymap.bindings.end() || it->second.empty()) return {};
  return fmt::format(" ({})", fmt::join(it->second.front().display_parts(), "+"));
}

}  // namespace quarn::ui
