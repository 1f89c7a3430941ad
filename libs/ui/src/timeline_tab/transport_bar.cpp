/*
 * Draws the transport row, left to right: jump to start, reverse, play or pause, forward, the time
 * readout, split and delete buttons, the in/out range and the track height controls. Play and
 * shuttle clicks go through transport_command, while the edit buttons change the document through
 * commit_sequence_edit or run_editor_command. SameLine between the items keeps them on one line.
 */
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/edit/commands.hpp"
#include "quarn/core/edit/split.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/editor_command.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/timeline_tab/timeline_tab.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

namespace {

using core::ShortcutAction;

// One click on minus or plus moves the height by this much, so 72 becomes 60 or 84 before it is
// clamped to the limits.
constexpr float kTrackHeightStep = 12.0f;
constexpr float kDefaultTrackHeight = 72.0f;

// The document's delete command run on the application's document.
void delete_selection(core::EditorState& edit, bool ripple) {
  run_editor_command(edit, [ripple](core::EditorState& state) {
    // active_sequence is an index, so it is checked against the current project first; when it is
    // out of range, or there are no sequences, nothing is deleted.
    if (state.active_sequence < state.history.current().sequences.size()) core::delete_selected_clips(state, ripple);
  });
}

void split_under_playhead(core::EditorState& edit) {
  commit_sequence_edit(edit, [&](core::Sequence& seq) { (void)core::split_at(seq, edit.playhead); });
}

// Moves the playhead to zero and brings the audio output along if there is one. While playing, the
// output is sought to 0 and started again so that the sound follows the jump; in the other states,
// shuttling included, it is paused. The transport state itself is left as it was.
void go_to_start(Editor& app) {
  app.edit.playhead = core::Time{0, 1};
  if (!app.audio_output) return;
  if (app.edit.transport == ShuttleState::Playing) {
    audio_output_seek(*app.audio_output, 0);
    audio_output_play(*app.audio_output);
  } else {
    audio_output_pause(*app.audio_output);
  }
}

}  // namespace

void transport_bar_ui(Editor& app) {
  Transport& t = app.transport;
  const bool shuttling = t.edit.transport == ShuttleState::Shuttling;

  if (icon_button_sized(Icon::JumpToStart, 26, 20, "Jump to the start of the sequence", false).clicked)
    go_to_start(app);
  ImGui::SameLine();

  // A negative speed means reverse. The tip flips the sign, so -4 reads "Rewind (4x)".
  const bool reverse = shuttling && t.shuttle_speed < 0;
  const std::string reverse_hint = shortcut_hint(app.keymap, ShortcutAction::ShuttleReverse);
  const std::string reverse_tip = reverse
                                      ? fmt::format("Rewind ({}x) / shuttle reverse{}", -t.shuttle_speed, reverse_hint)
                                      : fmt::format("Rewind / shuttle reverse (1x, 2x, 4x, 8x){}", reverse_hint);
  if (icon_button_sized(Icon::ShuttleReverse, 26, 20, reverse_tip, reverse).clicked) {
    transport_command(app, TransportCommand::ShuttleReverse);
  }
  ImGui::SameLine();

  // Shuttling counts as running here, so the button then offers Pause, not Play.
  const bool stopped = t.edit.transport == ShuttleState::Stopped;
  const std::string play_tip =
      fmt::format("{}{}", stopped ? "Play" : "Pause", shortcut_hint(app.keymap, ShortcutAction::PlayPause));
  if (icon_button_sized(stopped ? Icon::Play : Icon::Pause, 26, 20, play_tip, !stopped).clicked) {
    transport_command(app, TransportCommand::PlayPause);
  }
  ImGui::SameLine();

  // Shuttling at exactly 1 marks neither direction: reverse needs a speed below 0 and forward one
  // above 1.
  const bool forward = shuttling && t.shuttle_speed > 1;
  const std::string forward_hint = shortcut_hint(app.keymap, ShortcutAction::ShuttleForward);
  const std::string forward_tip =
      forward ? fmt::format("Fast forward ({}x) / shuttle forward{}", t.shuttle_speed, forward_hint)
              : fmt::format("Fast forward / shuttle forward (2x, 4x, 8x){}", forward_hint);
  if (icon_button_sized(Icon::ShuttleForward, 26, 20, forward_tip, forward).clicked) {
    transport_command(app, TransportCommand::ShuttleForward);
  }
  ImGui::SameLine();

  // Each time is padded to eight characters with three decimals, so 12.5 seconds becomes two
  // spaces and 12.500.
  std::string readout =
      fmt::format("{:>8.3f}s / {:>8.3f}s", t.edit.playhead.as_secs_f64(), t.edit.sequence_end.as_secs_f64());
  // The speed keeps its sign here: -2 is appended as (-2x), and 1 adds nothing.
  if (t.edit.transport == ShuttleState::Shuttling && t.shuttle_speed != 1) {
    readout = fmt::format("{} ({}x)", readout, t.shuttle_speed);
  }
  text(readout);
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();

  if (button("Split", {},
             fmt::format("Cut every clip under the playhead in two{}",
                         shortcut_hint(app.keymap, ShortcutAction::SplitAtPlayhead)))
          .clicked) {
    split_under_playhead(app.edit);
  }
  ImGui::SameLine();
  const bool nothing_selected = app.edit.selection.empty();
  // BeginDisabled pushes an entry even when its argument is false, so the EndDisabled after Ripple
  // has to run unconditionally.
  ImGui::BeginDisabled(nothing_selected);
  if (button("Delete", {},
             fmt::format("Delete the selected clips without shifting later clips{}",
                         shortcut_hint(app.keymap, ShortcutAction::Delete)))
          .clicked) {
    delete_selection(app.edit, false);
  }
  ImGui::SameLine();
  if (button("Ripple", {},
             fmt::format("Delete the selected clips and slide what follows left to close the gap{}",
                         shortcut_hint(app.keymap, ShortcutAction::RippleDelete)))
          .clicked) {
    delete_selection(app.edit, true);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();

  // The range holds a start and a duration, so the out time is their sum: a start of 2 s and a
  // duration of 3 s read "in 2.000s -> out 5.000s". Without a range the text and its separator are
  // left out.
  if (const std::optional<core::TimeRange> range = time_range_from_in_out(t)) {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    text(fmt::format("in {:.3f}s -> out {:.3f}s", range->start.as_secs_f64(),
                     (range->start + range->duration).as_secs_f64()));
    ImGui::SameLine();
  }
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();

  // A reference into the state that the tab hands to the timeline view after drawing this bar, so
  // a new height is already in place when the view runs in the same frame.
  float& height = app.view.timeline.track_height;
  text("Track height:");
  ImGui::SameLine();
  if (icon_button_sized(Icon::Minus, 20, 18, "Decrease track height (Alt+\xE2\x88\x92 or Alt+Wheel)", false).clicked) {
    height = std::clamp(height - kTrackHeightStep, kMinTrackHeight, kMaxTrackHeight);
  }
  ImGui::SameLine();
  (void)slider_float("##track_height", height, kMinTrackHeight, kMaxTrackHeight, "%.0f", 100.0f,
                     "Adjust track height (Alt+Wheel)");
  ImGui::SameLine();
  if (icon_button_sized(Icon::Plus, 20, 18, "Increase track height (Alt+= or Alt+Wheel)", false).clicked) {
    height = std::clamp(height + kTrackHeightStep, kMinTrackHeight, kMaxTrackHeight);
  }
  ImGui::SameLine();
  if (icon_button("Reset track height to the default")) height = kDefaultTrackHeight;
}

}  // namespace quarn::ui
