#include "quarn/ui/app/editor_command.hpp"

#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

void run_editor_command(Editor& app, const std::function<void(core::EditorState&)>& command) {
  // The commands take the active sequence as given; an index that names none is refused here.
  if (app.active_sequence() == nullptr) return;
  command(app.edit);
}

}  // namespace quarn::ui
