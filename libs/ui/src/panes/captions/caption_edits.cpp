// What the Captions pane does to the document and the application: the frame
// outputs of the transcript list, a word's correction, captions on and off, and the
// bake into title clips. Each document change is one commit of an edited copy.
#include <fmt/format.h>

#include "quarn/core/captions/bake.hpp"
#include "quarn/core/document/transcript.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/captions/captions_pane.hpp"

namespace quarn::ui {

void apply_caption_frame_outputs(Editor& app, const CaptionFrameOutputs& outputs) {
  std::optional<CaptionWordEdit>& edit = app.panes.captions.word_edit;
  if (outputs.snapshot && outputs.new_text)
    edit = CaptionWordEdit{outputs.snapshot->source_id, outputs.snapshot->at, *outputs.new_text};
  // A correction in progress is dropped uncommitted.
  if (outputs.begin) edit = outputs.begin;
  if (outputs.commit) {
    correct_transcript_word(app.edit, app.panes.captions);
  } else if (outputs.cancel) {
    edit.reset();
  }
  if (outputs.seek) {
    app.edit.playhead = app.transport.clamp_to_sequence(*outputs.seek);
    resync_audio(app);
  }
}

void correct_transcript_word(core::EditorState& state, CaptionsPaneState& pane) {
  std::optional<CaptionWordEdit> edit = std::exchange(pane.word_edit, std::nullopt);
  if (!edit) return;
  core::TranscriptEdit next = core::transcript_edit_from_correction(edit->at, edit->text);
  core::Project copy = state.project();
  auto& items = copy.media_bin.items;
  const auto it = items.find(edit->source_id);
  // A word always comes from a media item of the bin; one gone since is not recreated.
  if (it == items.end()) return;
  core::record_transcript_edit(it->second.transcript_edits, std::move(next));
  core::commit_edit(state, std::move(copy));
  state.status_line = "Corrected transcript";
}

void set_captions_shown(core::EditorState& edit, bool shown) {
  commit_sequence_edit(edit, [shown](core::Sequence& seq) { seq.captions.enabled = shown; });
}

void bake_captions(core::EditorState& edit, CaptionState& caption_state, CaptionsPaneState& pane) {
  pane.bake_confirm_open = false;
  const core::CaptionPageSet pages = caption_state.pages;
  std::size_t added = 0;
  // Committed also when nothing is added: the captions are switched off either way,
  // so that the live captions never draw over their own titles.
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    added = core::bake_captions_to_titles(seq, pages);
    seq.captions.enabled = false;
  });
  if (active_sequence(edit) == nullptr) return;
  if (added == 0) {
    edit.status_line = "Nothing to bake";
  } else if (added == 1) {
    edit.status_line = "Baked 1 caption to a title";
  } else {
    edit.status_line = fmt::format("Baked {} captions to titles", added);
  }
}

std::string unmatched_corrections_text(std::size_t count) {
  return fmt::format("{} correction(s) no longer match a word and are being ignored.", count);
}

std::string transcription_estimate_text(core::Time duration, float speed) {
  const double e = duration.as_secs_f64() / static_cast<double>(speed);
  if (e < 90.0) return fmt::format("~{:.0f} s", std::max(e, 1.0));
  return fmt::format("~{:.0f} min", e / 60.0);
}

std::string transcription_started_text(std::size_t queued) {
  if (queued == 0) return "Nothing to transcribe";
  if (queued == 1) return "Transcribing 1 source\u2026";
  return fmt::format("Transcribing {} sources\u2026", queued);
}

}  // namespace quarn::ui
