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

Selection selection_of(const core::EditorState& edit, const DocumentState& document) {
  return Selection{.clip_ids = edit.selection, .active_track_id = document.active_track_id};
}

void set_selection(core::EditorState& edit, DocumentState& document, Selection selection) {
  edit.selection = std::move(selection.clip_ids);
  document.active_track_id = std::move(selection.active_track_id);
}

void on_timeline_changed(core::EditorState& edit, DecodingState& decoding, AnalysisState& analysis_state) {
  if (analysis_state.silence.running()) edit.status_line = "Timeline changed - silence analysis discarded";
  (void)analysis_state.silence.on_timeline_changed();
  analysis_state.silence.clear_result();
  analysis_state.silence_ranges.clear();
  prune_decoder(active_sequence(edit), decoding);
}

namespace {

// The transcripts an earlier session left in the cache for the sequence's sources:
// without them a reopened project shows no captions until it is transcribed again,
// although the Captions pane lists its sources as transcribed.
void load_cached_transcripts(core::EditorState& edit, MediaState& media_state, const core::Sequence& seq) {
  for (const core::Track& track : seq.tracks) {
    for (const core::Clip& clip : track.clips) {
      const core::MediaContent* media = clip.media();
      if (media == nullptr || media_state.transcript_by_source.contains(media->source_id)) continue;
      if (!media_state.transcript_cache_checked.insert(media->source_id).second) continue;
      if (auto cached = load_transcript_cache(edit.project(), media->source_id))
        media_state.transcript_by_source.emplace(media->source_id, std::move(*cached));
    }
  }
}

}  // namespace

void refresh_caption_pages(core::EditorState& edit, MediaState& media, CaptionState& captions) {
  ++captions.pages_revision;
  const core::Sequence* seq = active_sequence(edit);
  if (seq == nullptr) {
    captions.pages = core::CaptionPageSet::create();
    return;
  }
  if (seq->captions.enabled) load_cached_transcripts(edit, media, *seq);
  captions.pages = core::build_sequence_caption_pages(*seq, seq->captions, media.transcript_by_source, edit.project());
}

void resync_audio(Editor& app) {
  refresh_caption_pages(app.edit, app.media, app.captions);
  const core::Sequence* seq = app.active_sequence();
  app.edit.sequence_end = seq != nullptr ? core::end_time(*seq) : core::Time{0, 1};
  if (!app.audio_output || seq == nullptr) return;
  const audio::AudioBufferMap buffers = sequence_cache_snapshot(app.media);
  std::shared_ptr<audio::MixPlan> plan(
      new audio::MixPlan(audio::MixPlan::build(*seq, core::kMixSampleRate, app.audio_output->channels(), buffers)));
  audio_output_mix_handle(*app.audio_output, std::move(plan));
}

}  // namespace quarn::ui
