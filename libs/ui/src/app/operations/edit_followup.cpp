// The editor's side of the one edit path (core::commit_edit on its edit state), what
// every edit runs afterwards, and undo and redo.
#include "quarn/ui/app/edit_followup.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "quarn/audio/mix_plan.hpp"
#include "quarn/core/captions/sequence_pages.hpp"
#include "quarn/core/edit/history.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transcription.hpp"

namespace quarn::ui {

namespace {

// Pictures of media and lanes the document no longer has are let go.
void prune_decoder(const core::Sequence* seq, DecodingState& decoding) {
  if (!decoding.decoder) return;
  std::set<std::string> ids;
  std::uint32_t lanes = 0;
  if (seq != nullptr) {
    for (const core::Track& track : seq->tracks) {
      if (track.kind != core::TrackKind::Video) continue;
      ++lanes;
      for (const core::Clip& clip : track.clips)
        if (const auto* m = clip.media()) ids.insert(m->source_id);
    }
  }
  decoding.decoder->prune(std::vector<std::string>(ids.begin(), ids.end()), lanes);
}

}  // namespace

Selection selection_of(const Editor& editor) {
  return Selection{.clip_ids = editor.edit.selection, .active_track_id = editor.document.active_track_id};
}

void set_selection(Editor& editor, Selection selection) {
  editor.edit.selection = std::move(selection.clip_ids);
  editor.document.active_track_id = std::move(selection.active_track_id);
}

// The editor's follow-ups are the edit state's hooks (Editor::Editor), so the
// commands of core and the panes' edits commit alike.
void commit_edit(Editor& editor, core::Project next) { core::commit_edit(editor.edit, std::move(next)); }

void commit_sequence_edit(Editor& editor, const std::function<void(core::Sequence&)>& edit) {
  core::Project next = editor.project();
  core::Sequence* seq = editor.active_sequence_in(next);
  if (seq == nullptr) return;
  edit(*seq);
  commit_edit(editor, std::move(next));
}

void edit_in_place(Editor& editor, const std::function<void(core::Project&)>& edit) {
  core::edit_in_place(editor.edit, edit);
}

void apply_gesture_edit(Editor& editor, GestureStep step, const std::function<void(core::Project&)>& edit) {
  if (step == GestureStep::Commit) {
    core::Project next = editor.project();
    edit(next);
    commit_edit(editor, std::move(next));
  } else if (step == GestureStep::InPlace) {
    edit_in_place(editor, edit);
  }
}

void on_timeline_changed(Editor& app) {
  if (app.analysis.silence.running()) app.edit.status_line = "Timeline changed - silence analysis discarded";
  (void)app.analysis.silence.on_timeline_changed();
  app.analysis.silence.clear_result();
  app.analysis.silence_ranges.clear();
  prune_decoder(app.active_sequence(), app.decoding);
}

namespace {

// The transcripts an earlier session left in the cache for the sequence's sources:
// without them a reopened project shows no captions until it is transcribed again,
// although the Captions pane lists its sources as transcribed.
void load_cached_transcripts(Editor& app, const core::Sequence& seq) {
  for (const core::Track& track : seq.tracks) {
    for (const core::Clip& clip : track.clips) {
      const core::MediaContent* media = clip.media();
      if (media == nullptr || app.media.transcript_by_source.contains(media->source_id)) continue;
      if (!app.media.transcript_cache_checked.insert(media->source_id).second) continue;
      if (auto cached = load_transcript_cache(app.project(), media->source_id))
        app.media.transcript_by_source.emplace(media->source_id, std::move(*cached));
    }
  }
}

}  // namespace

void refresh_caption_pages(Editor& app) {
  ++app.captions.pages_revision;
  const core::Sequence* seq = app.active_sequence();
  if (seq == nullptr) {
    app.captions.pages = core::CaptionPageSet::create();
    return;
  }
  if (seq->captions.enabled) load_cached_transcripts(app, *seq);
  app.captions.pages =
      core::build_sequence_caption_pages(*seq, seq->captions, app.media.transcript_by_source, app.project());
}

void resync_audio(Editor& app) {
  refresh_caption_pages(app);
  const core::Sequence* seq = app.active_sequence();
  app.edit.sequence_end = seq != nullptr ? core::end_time(*seq) : core::Time{0, 1};
  if (!app.audio_output || seq == nullptr) return;
  const audio::AudioBufferMap buffers = sequence_cache_snapshot(app.media);
  std::shared_ptr<audio::MixPlan> plan(
      new audio::MixPlan(audio::MixPlan::build(*seq, core::kMixSampleRate, app.audio_output->channels(), buffers)));
  audio_output_mix_handle(*app.audio_output, std::move(plan));
}

bool undo(Editor& app) {
  if (!core::history_undo(app.edit.history)) return false;
  core::on_edit_applied(app.edit);
  app.edit.status_line = "Undo";
  return true;
}

bool redo(Editor& app) {
  if (!core::history_redo(app.edit.history)) return false;
  core::on_edit_applied(app.edit);
  app.edit.status_line = "Redo";
  return true;
}

}  // namespace quarn::ui
