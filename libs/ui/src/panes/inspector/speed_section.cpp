// The Clip Speed & Time section: the speed row with its rate presets, pitch and
// freeze. Only media clips change; titles, art and stills keep their timing.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "inspector_sections.hpp"
#include "panes/widgets/pane_text.hpp"
#include "panes/widgets/row_space.hpp"
#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/selection_props.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/inspector/inspector_pane.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// Every media clip of the active sequence whose id is selected, in a committed copy.
template <class Change>
void commit_media_clips(core::EditorState& edit, Change&& change) {
  // Changes are made on a copy of the project, so the document stays as it was until the commit,
  // and also when there is no active sequence.
  core::Project next = edit.project();
  core::Sequence* seq = active_sequence_in(edit, next);
  if (seq == nullptr) return;
  const std::set<std::string>& selected = edit.selection;
  for (core::Track& track : seq->tracks) {
    const auto& clips = std::as_const(track).clips;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      // Clips are read through the const view, and mut() is called only for a match, so a track
      // without a selected media clip is never opened for writing. The callback can therefore rely
      // on media() being non-null.
      if (clips[i].media() == nullptr || !selected.contains(clips[i].id)) continue;
      change(track.clips.mut()[i]);
    }
  }
  // One commit after both loops, so a change to several clips is a single edit.
  core::commit_edit(edit, std::move(next));
}

// The slider (logarithmic over 0.1..10, no text), the typed value and the reset.
SliderRowResponse speed_row(float& value) {
  // The three controls act on the same value in turn: the typed field starts from what the slider
  // left, and reset overrides both.
  ImGui::PushID("Speed");
  row_label("Speed");
  // The field is sized for its widest range, then the slider takes what the label, field, reset
  // button and three gaps leave, but at least 60.
  const float dvw = drag_value_width(ValueFormat<float>{"x", 1.0f, 0.01f, 100.0f});
  const float slider_width =
      std::max(width_left() - kRowLabelWidth - (kRowResetWidth + dvw) - 3 * item_spacing(), 60.0f);
  ImGui::SameLine();
  // A value beyond the slider's range is shown at its end but kept until the slider moves.
  const float entry = std::clamp(value, 0.1f, 10.0f);
  // A stored 25 puts the slider at 10, while value stays 25 for the typed field.
  float shown = entry;
  ImGui::SetNextItemWidth(slider_width);
  bool moved = ImGui::SliderFloat("##slider", &shown, 0.1f, 10.0f, "", ImGuiSliderFlags_Logarithmic);
  // Slider positions snap to hundredths, and only a different hundredth counts as a move. Going
  // from 2.00 to 2.003 rounds back to 2.00 and changes nothing.
  shown = std::round(shown * 100.0f) / 100.0f;
  moved = moved && shown != entry;
  if (moved) value = shown;
  const Response slider = last_item_response(false, moved);
  log_last_item("Speed.slider", {}, false);
  ImGui::SameLine();
  float typed = value;
  ImGui::SetNextItemWidth(dvw);
  // The comparison is made with the clamped value, so clamping alone is not taken for an edit.
  const float before = std::clamp(typed, 0.01f, 100.0f);
  typed = before;
  bool dragged = ImGui::DragFloat("##value", &typed, 1.0f, 0.01f, 100.0f, "%.2fx", ImGuiSliderFlags_AlwaysClamp);
  dragged = dragged && typed != before;
  if (dragged) value = typed;
  const Response drag = last_item_response(false, dragged);
  log_last_item("Speed.value", {}, false);
  ImGui::SameLine();
  const bool reset = icon_button("Reset Speed to 1.00");
  log_last_item("Speed.reset", "Reset Speed to 1.00", false);
  ImGui::PopID();
  if (reset) value = 1.0f;
  // The caller's gesture state takes one response, so the typed field's is used while it is active
  // or changed, and the slider's otherwise. The changed flag is then set for the row as a whole,
  // so that a reset click, which belongs to neither control, is reported too.
  SliderRowResponse out{(drag.active || drag.changed) ? drag : slider, moved || dragged || reset};
  out.response.changed = out.changed;
  return out;
}

// Empty unless a preset was clicked in this frame; the caller does the writing.
std::optional<float> rate_presets() {
  constexpr std::array<std::pair<const char*, float>, 7> kRates = {
      {{"0.25x", 0.25f}, {"0.5x", 0.5f}, {"1x", 1.0f}, {"2x", 2.0f}, {"4x", 4.0f}, {"8x", 8.0f}, {"16x", 16.0f}}};
  const std::string hover = fmt::format("Type a rate beside the slider for anything up to {}x.", 100);
  const auto widths = split_width(width_left(), kRates.size(), item_spacing(), 20.0f);
  std::optional<float> picked;
  for (std::size_t i = 0; i < kRates.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (button(kRates[i].first, ImVec2(widths[i], 18.0f), hover).clicked) picked = kRates[i].second;
  }
  return picked;
}

// Does nothing when the limited speed is within 0.0001 of the one shown, so clicking 1x on a clip
// already at 1 makes no edit. An in-place step updates the live project during a drag; any other
// step commits a changed copy.
void write_speed(core::EditorState& edit, float shown, float edited, GestureStep step) {
  const float speed = stored_speed(edited);
  if (!(std::fabs(speed - shown) > 0.0001f)) return;
  if (step == GestureStep::InPlace) {
    const std::set<std::string>& selected = edit.selection;
    const std::vector<std::string> ids(selected.begin(), selected.end());
    const std::size_t seq = edit.active_sequence;
    core::edit_in_place(edit, [&](core::Project& p) { core::apply_speed_to_selected_clips(p, seq, ids, speed); });
  } else {
    commit_media_clips(edit, [&](core::Clip& clip) { core::set_speed(clip, speed); });
  }
  edit.status_line = fmt::format("Speed {:.2f}x", speed);
}

constexpr std::string_view kPitchHover =
    "Off by default: a clip at 2x keeps its own pitch, so a voice stays a voice. The stretched audio is built in "
    "the background and cached; until it lands the clip sounds as it does with this on.";

}  // namespace

// Speed, pitch and freeze are drawn in that order, and each may write to the document. The media
// pointer points into the clips held by sel, so it must be fetched again after each new read.
void speed_section(core::EditorState& edit, InspectorPaneState& pane) {
  std::optional<InspectorSelection> sel = read_selection(edit, pane.selection);
  if (!sel) return;
  pane_heading("Clip Speed & Time");
  const core::MediaContent* media = sel->primary().media();
  // A primary clip without media shows speed 1.
  const float shown = media ? shown_speed(media->speed) : 1.0f;
  float edited = shown;
  const SliderRowResponse row = speed_row(edited);
  const GestureStep step = pane.gesture.step(row.response);
  ImGui::Dummy(ImVec2(0, 2));
  // A preset takes precedence over a change in the row and is committed at once, as a click has no
  // drag to continue.
  if (const std::optional<float> rate = rate_presets()) {
    write_speed(edit, shown, *rate, GestureStep::Commit);
  } else if (row.changed) {
    // A change that the gesture state assigns no step to is still written, as a commit.
    write_speed(edit, shown, edited, step == GestureStep::None ? GestureStep::Commit : step);
  }

  if (!(sel = read_selection(edit, pane.selection))) return;
  media = sel->primary().media();
  // The checkbox shows the opposite of the stored flag, so the value is inverted on reading and
  // again on writing. It is unticked when the primary clip has no media.
  bool tape = media != nullptr && !media->preserve_pitch;
  if (checkbox("Pitch follows speed (tape)", tape, kPitchHover).changed) {
    commit_media_clips(edit, [&](core::Clip& clip) { clip.media()->preserve_pitch = !tape; });
    edit.status_line = tape ? "Pitch follows speed, as on tape" : "Pitch preserved at any speed";
  }

  if (!(sel = read_selection(edit, pane.selection))) return;
  media = sel->primary().media();
  const bool frozen = media != nullptr && media->freeze_frame;
  // The checkbox and the play button both set this one local value, and the document is written
  // once at the end, only if it differs from the state at the start of the frame.
  bool freeze = frozen;
  checkbox("Freeze frame", freeze);
  if (frozen) {
    ImGui::SameLine();
    if (icon_button("Play the clip forward again")) freeze = false;
  }
  if (freeze != frozen) commit_media_clips(edit, [&](core::Clip& clip) { clip.media()->freeze_frame = freeze; });
}

}  // namespace quarn::ui
