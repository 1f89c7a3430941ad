#include "quarn/ui/app/editor_command.hpp"

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/operations.hpp"

namespace quarn::ui {

void run_editor_command(App& app, const std::function<void(core::EditorState&)>& command) {
  core::EditorState state(core::Project{});
  state.history = std::move(*app.document.history);
  state.selection = app.document.selection.clip_ids;
  state.playhead = app.transport.playhead;
  state.active_sequence = app.document.active_sequence;
  state.dirty = app.document.dirty;
  state.status_line = app.status;
  state.sequence_end = app.transport.duration;
  const std::uint64_t before = state.history.revision();
  command(state);
  app.document.history.emplace(std::move(state.history));
  app.document.selection.clip_ids = std::move(state.selection);
  app.transport.playhead = state.playhead;
  app.document.dirty = state.dirty;
  app.status = std::move(state.status_line);
  if (app.document.history->revision() != before) {
    on_timeline_changed(app);
    resync_audio(app);
  }
}

}  // namespace quarn::ui
