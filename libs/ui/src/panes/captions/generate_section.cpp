// The Captions pane's "Generate" section: the sources to transcribe with their
// estimates, the speech model and its download, and the Generate and Cancel buttons.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "pane_labels.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transcribable_spans.hpp"
#include "quarn/ui/app/transcription.hpp"
#include "quarn/ui/panes/captions/captions_pane.hpp"
#include "quarn/ui/panes/widgets/speech_models.hpp"
#include "quarn/ui/panes/widgets/wrapping.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

using captions_detail::kSmallTextSize;
using captions_detail::small_weak_label;

// Works on a local copy of the tick, because the pane keeps a set of ids rather than a flag per
// row. The set changes only in a frame where the box was changed, so ids of sources that are no
// longer listed stay in it; ticked_sources leaves them out later.
void source_row(CaptionsPaneState& pane, const ingest::TranscriptSourceRow& row, float speed) {
  bool ticked = pane.transcribe_selection.contains(row.id);
  ImGui::PushID(row.id.c_str());
  const Response r =
      checkbox(row.id, ticked,
               row.transcribed ? "Already transcribed \u2014 tick to transcribe it again" : "Transcribe this source");
  ImGui::PopID();
  if (r.changed) {
    if (ticked) {
      pane.transcribe_selection.insert(row.id);
    } else {
      pane.transcribe_selection.erase(row.id);
    }
  }
  ImGui::SameLine();
  // A finished source shows "done" in place of its estimate, even when it is ticked to be
  // transcribed again.
  text(row.transcribed ? std::string("done") : transcription_estimate_text(row.duration, speed), kSmallTextSize, true);
}

void model_row(const transcribe::SpeechModelSpec& entry) {
  text("Model");
  ImGui::SameLine();
  const std::string shown(entry.label);
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 80.0f));
  const bool open = ImGui::BeginCombo("##caption_model", shown.c_str());
  // Logged before the early return, so the closed combo is recorded too.
  log_last_item("caption_model", {}, false);
  // EndCombo may be called only when BeginCombo returned true.
  if (!open) return;
  std::string choice(entry.id);
  const bool changed = speech_model_choice_list(transcribe::speech_models_dir(), choice);
  ImGui::EndCombo();
  // The new choice goes to the settings only; the rest of this frame still works with the entry
  // passed in.
  if (changed) core::settings::set_caption_model(choice);
}

void generate_row(Editor& app, const std::vector<ingest::TranscriptSourceRow>& rows) {
  const std::vector<std::string> ids = ticked_sources(app.panes.captions, rows);
  // Read once before both buttons, so that they agree: Generate needs an idle state and at least
  // one ticked source, Cancel needs a busy one.
  const bool busy = transcription_busy(app.media);
  ImGui::BeginDisabled(busy || ids.empty());
  const bool generate = button("Generate captions").clicked;
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!busy);
  const bool cancel = button("Cancel").clicked;
  ImGui::EndDisabled();
  // Repeats the conditions that disable the button, so starting never rests on the drawing state
  // alone.
  if (generate && !busy && !ids.empty())
    app.edit.status_line = transcription_started_text(start_transcription(app.jobs, app.media, app.project(), ids));
  if (cancel && busy) cancel_transcription(app.jobs);
}

}  // namespace

void seed_transcribe_selection(CaptionsPaneState& pane, const std::vector<ingest::TranscriptSourceRow>& rows) {
  // An empty list does not use up the seeding, so the first list with rows still starts fully
  // ticked. After that the user's ticks stand: unticking everything is not undone, and a source
  // that appears later starts unticked.
  if (pane.transcribe_selection_seeded || rows.empty()) return;
  pane.transcribe_selection_seeded = true;
  for (const ingest::TranscriptSourceRow& row : rows) pane.transcribe_selection.insert(row.id);
}

std::vector<std::string> ticked_sources(const CaptionsPaneState& pane,
                                        const std::vector<ingest::TranscriptSourceRow>& rows) {
  std::vector<std::string> ids;
  // Walks the rows rather than the set, which gives the ids in list order and drops those of other
  // sequences. With a, b and c ticked and rows b and d, the result is b.
  for (const ingest::TranscriptSourceRow& row : rows)
    if (pane.transcribe_selection.contains(row.id)) ids.push_back(row.id);
  return ids;
}

bool transcription_busy(const MediaState& media) { return !media.transcription_progress.empty(); }

void transcription_section_ui(Editor& app) {
  const std::string model_id = transcribe::resolve_caption_model();
  const transcribe::SpeechModelSpec* found = transcribe::find_speech_model(model_id);
  // An id that matches no known model falls back to the default, so the rows below have an entry
  // to show.
  const transcribe::SpeechModelSpec& entry = found != nullptr ? *found : transcribe::default_speech_model();
  const bool installed = transcribe::speech_model_status(transcribe::speech_models_dir(), entry);

  const core::Sequence* seq = app.active_sequence();
  const std::vector<ingest::TranscriptSourceRow> rows =
      seq != nullptr ? transcribable_spans(app.media, app.project(), *seq) : std::vector<ingest::TranscriptSourceRow>{};
  if (rows.empty()) {
    text("No audio in this sequence to transcribe.");
    return;
  }
  // Must run before the rows are drawn, or the first frame would show every box unticked.
  seed_transcribe_selection(app.panes.captions, rows);
  for (const ingest::TranscriptSourceRow& row : rows) source_row(app.panes.captions, row, entry.speed);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  model_row(entry);

  // A running download comes before the installed check, so its progress replaces the Generate row
  // even if the chosen model is already present.
  if (app.jobs.model_download) {
    model_download_row(*app.jobs.model_download);
  } else if (installed) {
    generate_row(app, rows);
  } else {
    const std::string label = fmt::format("Download {} ({})", entry.label, speech_model_size_text(entry.size_bytes));
    // The floor of 1 keeps the width positive when the pane has no room left.
    if (wrapping_button(label, std::max(ImGui::GetContentRegionAvail().x, 1.0f), 0.0f).clicked)
      start_model_download(app.edit, app.jobs, entry);
    small_weak_label(
        "Captions need a speech model. It is downloaded once and shared by every project on this machine.");
  }
}

}  // namespace quarn::ui
