// What every edit runs afterwards, and undo and redo.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "quarn/audio/mix_plan.hpp"
#include "quarn/core/edit/history.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/operations.hpp"

namespace quarn::ui {

namespace {

const core::Sequence* active_sequence(const App& app) {
  const auto& seqs = app.project().sequences;
  return app.document.active_sequence < seqs.size() ? &seqs[app.document.active_sequence] : nullptr;
}

// Pictures of media and lanes the document no longer has are let go.
void prune_decoder(App& app) {
  if (!app.rendering.decoder) return;
  std::set<std::string> ids;
  std::uint32_t lanes = 0;
  if (const core::Sequence* seq = active_sequence(app)) {
    for (const core::Track& track : seq->tracks) {
      if (track.kind != core::TrackKind::Video) continue;
      ++lanes;
      for (const core::Clip& clip : track.clips)
        if (const auto* m = clip.media()) ids.insert(m->source_id);
    }
  }
  app.rendering.decoder->prune(std::vector<std::string>(ids.begin(), ids.end()), lanes);
}

}  // namespace

void on_timeline_changed(App& app) {
  if (app.analysis.silence.running()) app.status = "Timeline changed - silence analysis discarded";
  (void)app.analysis.silence.on_timeline_changed();
  app.analysis.silence.clear_result();
  app.analysis.silence_ranges.clear();
  prune_decoder(app);
}

void refresh_caption_pages(App& app) {
  // The pages are built from the transcripts once caption paging exists; until then
  // the set stays empty, in or out of range.
  app.captions.pages = CaptionPageSet::create();
}

void resync_audio(App& app) {
  refresh_caption_pages(app);
  const core::Sequence* seq = active_sequence(app);
  app.transport.duration = seq != nullptr ? core::end_time(*seq) : core::Time{0, 1};
  if (!app.audio_output || seq == nullptr) return;
  const audio::AudioBufferMap buffers = sequence_cache_snapshot(app);
  std::shared_ptr<audio::MixPlan> plan(
      new audio::MixPlan(audio::MixPlan::build(*seq, core::kMixSampleRate, app.audio_output->channels(), buffers)));
  audio_output_mix_handle(*app.audio_output, std::move(plan));
}

bool undo(App& app) {
  if (!core::history_undo(*app.document.history)) return false;
  on_timeline_changed(app);
  resync_audio(app);
  app.status = "Undo";
  return true;
}

bool redo(App& app) {
  if (!core::history_redo(*app.document.history)) return false;
  on_timeline_changed(app);
  resync_audio(app);
  app.status = "Redo";
  return true;
}

}  // namespace quarn::ui
