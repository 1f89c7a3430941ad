// The Track Mixer: a row per track with its buttons laid out from the right edge,
// the gain of audio tracks, and the frame's requests applied after the last row.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "mixer_rows.hpp"
#include "panes/widgets/pane_text.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

constexpr float kIconWidth = 20.0f;
constexpr float kIconHeight = 18.0f;

// A row's working copy: the widgets change these values, and mixer_track_row compares them with
// the track to see whether anything was asked for.
struct TrackValues {
  float gain = 1.0f;
  bool muted = false, solo = false, locked = false;
};

// The width SmallButton will take, needed before drawing to place the group: the text plus frame
// padding on both sides.
float small_button_width(const char* label) {
  return ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// A small text button in the selected colours while `selected`; logged as `name`.
bool toggle_text(const char* label, const std::string& name, std::string_view hover, bool selected) {
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_Header));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive));
  }
  const bool clicked = ImGui::SmallButton(label);
  // Matches the three pushes above; `selected` does not change in between, so the colour stack
  // stays balanced.
  if (selected) ImGui::PopStyleColor(3);
  if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  log_last_item(name, hover, selected);
  return clicked;
}

bool icon(Icon glyph, const std::string& name, std::string_view hover, bool selected) {
  const bool clicked = icon_button_sized(glyph, kIconWidth, kIconHeight, hover, selected).clicked;
  log_last_item(name, hover, selected);
  return clicked;
}

// Lock, solo, mute (or hide), a separator, remove, down and up, from the right edge
// leftwards: drawn here left to right after a jump to where the group starts.
void track_header_buttons(const core::Track& track, std::size_t index, std::size_t lanes, TrackValues& values,
                          MixerRecords& records) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const bool video = track.kind == core::TrackKind::Video;
  const float mute_width = video ? kIconWidth : small_button_width("M");
  const float separator = 1.0f;
  // Four icons (up, down, remove, lock), solo, mute or hide, and the separator make seven items
  // with six gaps. A button added below needs its width and one more gap here, or the group runs
  // past the right edge.
  const float total = 4.0f * kIconWidth + small_button_width("S") + mute_width + separator + 6.0f * style.ItemSpacing.x;
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  // In a narrow pane the group starts right after the label instead of being drawn over it.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));

  const std::string& id = track.id;
  // Moves and removals name the lane, not the track, so the buttons on either row of a lane act on
  // both of its tracks.
  const std::size_t lane = core::lane_of_track(index);
  if (icon(Icon::MoveUp, id + ".up", "Move lane up", false)) records.moves.push_back({lane, -1});
  ImGui::SameLine();
  if (icon(Icon::MoveDown, id + ".down", "Move lane down", false)) records.moves.push_back({lane, +1});
  ImGui::SameLine();
  // The only lane cannot be removed. The icon reads this disabled state to pick its dimmed colour.
  ImGui::BeginDisabled(lanes <= 1);
  if (icon(Icon::Close, id + ".remove", "Remove this lane (video and audio) and its clips", false))
    records.removals.push_back(lane);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  if (video) {
    // Hiding a video track uses the same `muted` flag as muting an audio one. The icon shows the
    // state from before the click.
    if (icon(values.muted ? Icon::Hidden : Icon::Visible, id + ".mute",
             values.muted ? "Show video track" : "Hide video track", values.muted))
      values.muted = !values.muted;
  } else {
    if (toggle_text("M", id + ".mute", values.muted ? "Track is muted (click to unmute)" : "Mute audio track",
                    values.muted))
      values.muted = !values.muted;
  }
  ImGui::SameLine();
  const char* solo_hover =
      video ? (values.solo ? "Solo active (click to unsolo video track)" : "Solo video track (isolates video)")
            : (values.solo ? "Solo active (click to unsolo audio track)" : "Solo audio track (isolates audio)");
  if (toggle_text("S", id + ".solo", solo_hover, values.solo)) values.solo = !values.solo;
  ImGui::SameLine();
  if (icon(values.locked ? Icon::Locked : Icon::Unlocked, id + ".lock",
           values.locked ? "Unlock track" : "Lock: refuses every edit", values.locked))
    values.locked = !values.locked;
}

// Writes all four values of a row, as a change holds its full state and not just the part that
// differs. An index past the end is skipped, since removals are applied earlier and can shorten
// the list.
void write_changes(core::Sequence& seq, const std::vector<TrackChange>& changes) {
  for (const TrackChange& c : changes) {
    if (c.track >= seq.tracks.size()) continue;
    core::Track& t = seq.tracks[c.track];
    t.gain = c.gain;
    t.muted = c.muted;
    t.solo = c.solo;
    t.locked = c.locked;
  }
}

}  // namespace

// Draws from `seq` without altering it and records a change if a value differs, so a frame without
// input adds nothing to commit.
void mixer_track_row(AudioPaneState& pane, const core::Sequence& seq, std::size_t index, MixerRecords& records) {
  const core::Track& track = seq.tracks[index];
  ImGui::PushID(track.id.c_str());
  TrackValues values{track.gain, track.muted, track.solo, track.locked};
  bold_label(core::track_label(seq, index), true);
  track_header_buttons(track, index, core::lane_count(seq), values, records);
  if (track.kind == core::TrackKind::Audio) {
    const SliderRowResponse row = db_slider_row("Gain", values.gain);
    // Stepped on every frame in which the row is drawn, not just when the gain moves, so the
    // gesture sees each response of the slider. An InPlace step sends the frame's changes through
    // edit_in_place.
    const GestureStep step = pane.gain_gesture.step(row.response);
    if (step == GestureStep::InPlace) records.continuing_drag = true;
  }
  ImGui::PopID();
  // A stored NaN shown and left alone is no change: it would commit every frame.
  const bool gain_differs = values.gain != track.gain && !(std::isnan(values.gain) && std::isnan(track.gain));
  // If just one of the two gains is NaN they do differ, so replacing a stored NaN with a number is
  // recorded.
  if (gain_differs || values.muted != track.muted || values.solo != track.solo || values.locked != track.locked)
    records.changes.push_back({index, values.gain, values.muted, values.solo, values.locked});
}

// Applies moves, then removals, then value changes. Each move and each removal is an edit of its
// own, while the changes of all rows share one.
void apply_mixer_records(core::EditorState& edit, const MixerRecords& records) {
  for (const LaneMove& m : records.moves) {
    commit_sequence_edit(edit, [&](core::Sequence& seq) {
      const std::size_t lanes = core::lane_count(seq);
      // Signed, so that moving lane 0 up gives -1 and is refused below rather than wrapping to a
      // huge index.
      const auto target = static_cast<long long>(m.lane) + m.step;
      if (m.step == 0 || m.lane >= lanes || target < 0 || target >= static_cast<long long>(lanes)) return;
      const auto other = static_cast<std::size_t>(target);
      // Lane n owns tracks 2n and 2n+1, and both must move together. Moving lane 1 up swaps track
      // 2 with 0 and track 3 with 1.
      std::swap(seq.tracks[2 * m.lane], seq.tracks[2 * other]);
      std::swap(seq.tracks[2 * m.lane + 1], seq.tracks[2 * other + 1]);
    });
  }
  for (const std::size_t lane : records.removals) {
    // Set from inside the edit, so that a refusal by remove_lane can be reported after it.
    bool removed = false;
    commit_sequence_edit(edit, [&](core::Sequence& seq) { removed = core::remove_lane(seq, lane); });
    if (!removed) edit.status_line = "Cannot remove the last lane, or a lane with a locked track";
  }
  if (records.changes.empty()) return;
  // The flag covers the whole frame: one row's continuing drag sends the changes of all rows in
  // place.
  if (records.continuing_drag) {
    // edit_in_place hands over the whole project rather than the active sequence, so the index is
    // noted here and checked against the list inside.
    const std::size_t active = edit.active_sequence;
    core::edit_in_place(edit, [&](core::Project& p) {
      if (active < p.sequences.size()) write_changes(p.sequences[active], records.changes);
    });
  } else {
    commit_sequence_edit(edit, [&](core::Sequence& seq) { write_changes(seq, records.changes); });
  }
}

}  // namespace quarn::ui
