// The Audio & Tracks pane's layout, top to bottom: Loudness, the Track Mixer and
// ducking, the Mix Chains, and Silence Detection.
#include "quarn/ui/panes/audio/audio_pane.hpp"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "mixer_rows.hpp"
#include "panes/widgets/pane_text.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/loudness.hpp"
#include "quarn/ui/panes/effects/effect_chain.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

constexpr float kButtonHeight = 22.0f;

void space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }
// The length goes through %.*s because a string_view need not end in a null, and a percent sign in
// the text is not read as a format.
void weak(std::string_view line) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%.*s", static_cast<int>(line.size()), line.data());
  ImGui::PopStyleColor();
}

bool wide_button(std::string_view label, std::string_view hover = {}) {
  return button(label, ImVec2(ImGui::GetContentRegionAvail().x, kButtonHeight), hover).clicked;
}

void loudness_target_row(const core::Sequence& seq) {
  row_label("Target");
  ImGui::SameLine();
  text(fmt::format("{:.1f} LUFS", seq.target.loudness_lufs));
}

void loudness_on_export_row(const core::Sequence& seq) {
  row_label("On export");
  ImGui::SameLine();
  text(seq.target.normalize_loudness ? "the finished mix is brought to target" : "the mix is written as it is mixed",
       0.0f, true);
}

void track_mixer(core::EditorState& edit, AudioPaneState& pane, const core::Sequence& seq) {
  pane_heading("Track Mixer");
  // Built anew each frame, so a request is applied once and does not carry over into the next
  // frame.
  MixerRecords records;
  for (std::size_t i = 0; i < seq.tracks.size(); ++i) {
    space(2.0f);
    mixer_track_row(pane, seq, i, records);
    space(seq.tracks[i].kind == core::TrackKind::Audio ? 4.0f : 2.0f);
  }
  // The rows drew from `seq`; the edits replace the document only now.
  apply_mixer_records(edit, records);
}

// A collapsing section whose open state is kept under `key` and `id`, whatever
// its title says.
bool chain_section(const std::string& title, const char* key, const std::string& id) {
  // Both IDs go on the stack first, then "###" makes ImGui hash what follows it instead of the
  // visible title. A title going from "Music  (2)" to "Music  (3)" therefore keeps its section
  // open.
  ImGui::PushID(key);
  ImGui::PushID(id.c_str());
  const bool open = ImGui::CollapsingHeader((title + "###chain").c_str());
  log_last_item(title, {}, open);
  // Also under its identity: the title can repeat a track row's label.
  log_last_item(id.empty() ? std::string(key) : fmt::format("{}.{}", key, id), {}, open);
  ImGui::PopID();
  ImGui::PopID();
  return open;
}

// Two effects on "Music" give "Music  (2)", and an empty chain shows the bare label.
std::string chain_title(const std::string& label, std::size_t effects) {
  return effects == 0 ? label : fmt::format("{}  ({})", label, effects);
}

void mix_chains(Editor& app, const core::Sequence& seq) {
  pane_heading("Mix Chains");
  weak("Effect chains over whole tracks and the finished mix, run after each track's clips are summed.");
  // Copies: a chain edit replaces the document while the sections are drawn.
  std::vector<std::pair<std::string, core::Track>> audio;
  // The label is taken together with the copy, since track_label needs the sequence and the
  // track's index in it, and `seq` is not read again once the sections start.
  for (std::size_t i = 0; i < seq.tracks.size(); ++i)
    if (seq.tracks[i].kind == core::TrackKind::Audio) audio.emplace_back(core::track_label(seq, i), seq.tracks[i]);
  // Copied for the same reason as the tracks: the master section is drawn last, after any track
  // section may have made an edit.
  const std::vector<core::Effect> master = seq.master_effects;
  for (const auto& [label, track] : audio) {
    if (!chain_section(chain_title(label, track.effects.size()), "track_chain", track.id)) continue;
    // chain_section has already popped its own IDs, so the track's id is pushed again to keep
    // equal widgets in two open chains apart.
    ImGui::PushID(track.id.c_str());
    add_effect_to_track_chain(app, track);
    ImGui::PopID();
  }
  if (chain_section(chain_title("Master", master.size()), "master_chain", "")) add_effect_to_master_chain(app, master);
}

// Both buttons are drawn before either acts, so the row is complete on the frame of the click.
// Apply and discard each clear the stored analysis.
void silence_apply_row(core::EditorState& edit, AnalysisState& analysis) {
  const auto widths = split_width(ImGui::GetContentRegionAvail().x, 2, ImGui::GetStyle().ItemSpacing.x, 40.0f);
  const bool apply = button("Apply cuts", ImVec2(widths[0], kButtonHeight)).clicked;
  ImGui::SameLine();
  const bool discard = button("Discard", ImVec2(widths[1], kButtonHeight)).clicked;
  if (apply) {
    apply_silence_cuts(edit, analysis);
  } else if (discard) {
    discard_silence_analysis(analysis);
  }
}

void silence_detection(core::EditorState& edit, MediaState& media, AnalysisState& analysis) {
  pane_heading("Silence Detection");
  // A reference, so the sliders write straight into the shared parameters. Ducking passes the same
  // ones to its speech detection, which means that moving a slider here also changes what "Duck
  // music under dialogue" finds.
  audio::SilenceParams& p = analysis.silence_params;
  (void)slider_row("Threshold", p.threshold_db, -60.0f, -10.0f, -35.0f, 0.0);
  (void)slider_row_u32("Min Silence", p.min_silence_ms, 50, 2000, 250);
  (void)slider_row_u32("Pad Head", p.pad_head_ms, 0, 500, 50);
  (void)slider_row_u32("Pad Tail", p.pad_tail_ms, 0, 500, 80);
  space(4.0f);
  // This starts a worker and does not wait for it; the summary and its buttons appear in a frame
  // where result() holds something.
  if (wide_button("Analyze silence")) start_silence_analysis(edit, media, analysis);
  if (const auto& result = analysis.silence.result()) {
    space(4.0f);
    text(audio::silence_summary(*result));
    space(2.0f);
    // Comes after the summary, because a click in this row clears the analysis the summary was
    // made from.
    silence_apply_row(edit, analysis);
  }
}

}  // namespace

// Draws the sections in order and lets each act on the document at once. Without an active
// sequence the pane stays empty.
void audio_pane_ui(Editor& app) {
  const core::Sequence* active = app.active_sequence();
  if (active == nullptr) return;
  // Each section reads the document afresh: an edit of one replaces what the
  // pointer of an earlier one named.
  pane_heading("Loudness");
  loudness_target_row(*active);
  loudness_on_export_row(*active);
  space(2.0f);
  // May edit the document, so `active` is not used from here on and the sections below ask for the
  // sequence again.
  normalize_selected_loudness(app.edit, app.media, app.analysis);
  space(10.0f);
  ImGui::Separator();

  track_mixer(app.edit, app.panes.audio, *app.active_sequence());

  space(4.0f);
  if (wide_button("Duck music under dialogue",
                  "Keyframes music track gain down while the first audio track has speech."))
    duck_music_under_dialogue(app.edit, app.media, app.analysis);
  space(10.0f);
  space(10.0f);
  ImGui::Separator();
  if (const core::Sequence* seq = app.active_sequence()) mix_chains(app, *seq);
  ImGui::Separator();
  silence_detection(app.edit, app.media, app.analysis);
}

}  // namespace quarn::ui
