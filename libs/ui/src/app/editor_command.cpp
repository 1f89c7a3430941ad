#include "quarn/ui/app/editor_command.hpp"

#include "quarn/ui/app/edit_state.hpp"

namespace quarn::ui {

void run_editor_command(core::EditorState& edit, const std::function<void(core::EditorState&)>& command) {
  // The commands take the active sequence as given; an index that names none is refused here.
  if (active_sequence(edit) == nullptr) return;
  command(edit);
}

}  // namespace quarn::ui
