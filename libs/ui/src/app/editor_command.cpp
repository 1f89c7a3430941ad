#include "quarn/ui/app/editor_command.hpp"

#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

namespace {

core::Transport core_transport(ShuttleState s) {
  switch (s) {
    case ShuttleState::Stopped: return core::Transport::Stopped;
    case ShuttleState::Playing: return core::Transport::Playing;
    case ShuttleState::Shuttling: return core::Transport::Shuttling;
  }
  return core::Transport::Stopped;
}

}  // namespace

void run_editor_command(Editor& app, const std::function<void(core::EditorState&)>& command) {
  // The commands take the active sequence as given; an index that names none is refused here.
  if (app.active_sequence() == nullptr) return;
  core::EditorState state(core::Project{});
  state.history = std::move(*app.document.history);
  state.selection = app.document.selection.clip_ids;
  state.playhead = app.transport.playhead;
  state.active_sequence = app.document.active_sequence;
  state.dirty = app.document.dirty;
  state.status_line = app.status;
  state.sequence_end = app.transport.duration;
  state.transport = core_transport(app.transport.state);
  state.in_point = app.transport.in_point;
  state.out_point = app.transport.out_point;
  if (app.audio_output) {
    AudioOutputPort* out = app.audio_output.get();
    state.hooks.audio_output_seek = [out](std::uint64_t s) { out->seek(s); };
    state.hooks.audio_output_play = [out] { out->play(); };
    state.hooks.audio_output_pause = [out] { out->pause(); };
  }
  const std::uint64_t before = state.history.revision();
  command(state);
  app.document.history.emplace(std::move(state.history));
  app.document.selection.clip_ids = std::move(state.selection);
  app.transport.playhead = state.playhead;
  app.document.dirty = state.dirty;
  app.status = std::move(state.status_line);
  // The hooks could not reach the document while the command held it.
  if (app.document.history->revision() != before) {
    on_timeline_changed(app);
    resync_audio(app);
  }
}

}  // namespace quarn::ui
