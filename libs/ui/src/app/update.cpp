// The per-frame update of the application object: its steps in their fixed order,
// each reading what the earlier ones left.
#include <imgui.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/panes/pane_host.hpp"
#include "quarn/ui/project/open_job.hpp"
#include "quarn/ui/shell/shell.hpp"

namespace quarn::ui {

namespace {

// The counter goes 1, 2, 3 over the first three updates and then stays at 3. Later steps of the
// same update read it, so this has to run first.
void maximise_first_frames(ViewState& view, const FrameInput& input) {
  if (view.frames_drawn >= 3) return;
  ++view.frames_drawn;
  if (core::settings::settings_start_maximized() && input.commands != nullptr)
    input.commands->push(WindowCommand::maximize);
}

void offer_ui_context(DecodingState& decoding) {
  // The callback is installed under the context's mutex, and one that is already there is kept.
  std::lock_guard lock(decoding.ui_context->mutex);
  if (!decoding.ui_context->request_repaint) decoding.ui_context->request_repaint = [] { request_repaint(); };
}

void advance_playback_clock(Editor& app) {
  std::optional<core::Time> audio_clock;
  if (app.audio_output && audio_output_is_active(*app.audio_output)) {
    const AudioOutputStats stats = audio_output_stats(*app.audio_output);
    // Both calls get the same stats snapshot, so the position and the decision about holding it
    // rest on one reading.
    audio_clock = held_audio_clock(audio_clock_at(stats, app.transport.now()), app.edit.playhead, stats);
  }
  // Taken before the clock moves; together with advanced_to it records how far this frame moved
  // the playhead.
  app.decoding.pacing.advanced_from = app.edit.playhead;
  app.transport.advance_clock(audio_clock);
  app.decoding.pacing.advanced_to = app.edit.playhead;
}

// What the first frame did not need, once it is up (the frame after it follows at
// once): the preview's shaders, which no picture has asked for yet.
void finish_start_up(App& app) {
  // The counter equals 2 during the second update alone, so this work is done once.
  if (app.view.frames_drawn != 2) return;
  const render::GpuContext gpu{app.gpu().device, app.gpu().queue};
  if (app.rendering.preview) app.rendering.preview->prepare(gpu);
  if (app.rendering.overlays) app.rendering.overlays->prepare(gpu);
}

// A frame whose layout may still be off is followed by another at once.
Repaint layout_settle_answer(App& app, const FrameInput& input, Repaint next) {
  // An unsettled layout overrides whatever delay the rest of the frame asked for.
  return app.view.layout_settle.settled(input.window) ? next : Repaint::now();
}

}  // namespace

// Runs one frame and answers when the next is wanted. Input and the clock come first, then the
// results of background jobs, then drawing, so the panels show what this frame collected. Moving a
// step can delay its effect by a frame.
Repaint App::update(const FrameInput& input) {
  maximise_first_frames(this->view, input);                            // 1
  offer_ui_context(this->decoding);                                    // 2
  // Runs before the clock, so a play or stop shortcut already counts in this frame. No widget has
  // been drawn yet in this update, so the focus test tells of what the previous frame left active.
  run_shortcuts(*this, input.keys, keyboard_focused());                // 3
  advance_playback_clock(*this);                                       // 4
  // Comes before the export poll, so an export that ends in this frame releases the filmstrips in
  // the next one.
  hold_filmstrips_while_busy(this->jobs, this->transport);             // 4
  poll_export_job(this->edit, this->jobs);                             // 5
  poll_proxy_jobs(*this);                                              // 6
  poll_filmstrip_jobs(this->jobs, this->media);                        // 7
  poll_ingest_channel(*this);                                          // 8
  poll_transcription_events(*this);                                    // 9
  poll_model_download(this->edit, this->jobs);                         // 10
  poll_stretch_jobs(*this);                                            // 11
  poll_silence_job(this->edit, this->analysis);                        // 12
  poll_loudness_job(this->edit, this->analysis);                       // 13
  poll_cache_reaper(this->edit, this->media, this->jobs);              // 14
  poll_project_open(*this);                                            // 14: a project read on its worker
  write_due_recovery_snapshot(*this);                                  // 15
  poll_update_check(this->jobs);                                       // 16
  poll_ffmpeg_check(this->edit, this->jobs, this->view.frames_drawn);  // 16
  finish_start_up(*this);                                              // 16
  poll_file_drops(*this, input);                                       // 17
  // Comes before the dialogs, so the unsaved-changes question it raises can appear in the same
  // frame.
  handle_close_request(*this, input);                                  // 18
  show_modal_dialogs(*this, input, &rendering.logos);                  // 19
  draw_window_panels(*this, input, &rendering.logos);                  // 20
  draw_dock(*this, input);                                             // 21
  raise_modal_dialogs();                                               // 21: the dialogs above the dock
  apply_dock_requests(this->view);                                     // 22
  // ImGui's input queries need a context, so without one the pointer counts as up.
  const bool pointer_down = ImGui::GetCurrentContext() != nullptr && ImGui::IsAnyMouseDown();
  if (decoding.decoder) decoding.decoder->set_transport_hint(transport_hint(transport, pointer_down));  // 23
  tally_playback(this->edit, this->transport, this->decoding);                                          // 24
  const Repaint next = repaint_answer(*this, transport.now());                                          // 25
  return layout_settle_answer(*this, input, next);                                                      // 26
}

// True while a text field wants input or a widget is active, such as a slider being dragged.
// Without an ImGui context nothing can have focus.
bool keyboard_focused() {
  if (ImGui::GetCurrentContext() == nullptr) return false;
  return ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive();
}

}  // namespace quarn::ui
