// Collecting the results of background jobs once per frame, without waiting.
#include <cmath>

#include <fmt/core.h>

#include "quarn/log/failure.hpp"
#include "quarn/log/log.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/cache.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"

namespace quarn::ui {

// Does nothing while the export runs. Once its worker has ended, the job is cleared and the status
// line tells of a crash, a failure, a cancellation or a finished file.
void poll_export_job(core::EditorState& edit, JobState& jobs) {
  if (!jobs.export_job) return;
  auto exit = log::watch_worker_exit(jobs.export_job->worker);
  if (std::holds_alternative<log::WorkerRunning>(exit)) return;
  // The outcome is held in exit, so the job can go before it is read. Clearing it here covers
  // every ending below.
  jobs.export_job.reset();
  if (std::holds_alternative<log::WorkerDied>(exit)) {
    edit.status_line = log::report_failure_str("Export failed", "the export thread panicked");
    return;
  }
  const ExportOutcome& outcome = std::get<log::WorkerFinished<ExportOutcome>>(exit).value;
  if (const auto* failure = std::get_if<ExportFailure>(&outcome)) {
    edit.status_line = fmt::format("Export failed: {}", failure->message());
  } else {
    const auto& s = std::get<ExportSummary>(outcome);
    edit.status_line = s.cancelled ? fmt::format("Export canceled after {} frames", s.frames_written)
                                   : fmt::format("Exported {} frames to {} ({:.2f}x realtime)", s.frames_written,
                                                 s.output_path, s.speed);
  }
}

// Filmstrip work is held back while the picture moves or an export exists. Shuttling at speed 0
// counts as still.
void hold_filmstrips_while_busy(JobState& jobs, const Transport& transport) {
  const bool moving = transport.edit.transport == ShuttleState::Playing ||
                      (transport.edit.transport == ShuttleState::Shuttling && transport.shuttle_speed != 0);
  jobs.filmstrip_hold->set(moving || jobs.export_job.has_value());
}

void poll_filmstrip_jobs(JobState& jobs, MediaState& media) {
  for (auto it = jobs.filmstrips.begin(); it != jobs.filmstrips.end();) {
    auto exit = log::watch_worker_exit(it->second);
    if (std::holds_alternative<log::WorkerRunning>(exit)) {
      ++it;
      continue;
    }
    // A dead worker or an empty outcome registers nothing and sets no status, but its entry is
    // still erased below.
    if (auto* done = std::get_if<log::WorkerFinished<FilmstripOutcome>>(&exit); done && done->value)
      (void)register_filmstrip(media, it->first, *done->value);
    it = jobs.filmstrips.erase(it);
  }
}

// Takes the waiting events in one go, applies them in order and then sets one status line for the
// batch. The progress map holds the sources still running: entries are added or updated by start
// and progress events and removed by the others.
void poll_transcription_events(Editor& app) {
  if (!app.jobs.transcription) return;
  std::vector<TranscriptionEvent> events;
  std::optional<TranscriptionEvent> e;
  log::TryRecv got;
  while ((got = app.jobs.transcription->try_recv(e)) == log::TryRecv::Value) events.push_back(std::move(*e));
  auto& progress = app.media.transcription_progress;
  // A disconnect is acted on only when no event came with it, so the last events of an ending
  // worker are handled first and the disconnect is met on a later frame.
  if (events.empty() && got == log::TryRecv::Disconnected) {
    // The worker is gone with jobs still counted as running: nothing will ever end
    // them, so they end here and the next start makes a new worker.
    app.jobs.transcription.reset();
    app.jobs.transcriber.reset();
    // A worker that ends with no source running is cleared without a message.
    if (!progress.empty()) {
      progress.clear();
      app.edit.status_line = log::report_failure_display("Transcription failed", std::string("the worker stopped"));
    }
    return;
  }
  if (events.empty()) return;
  std::size_t finished = 0;
  std::optional<std::string> failure;
  for (auto& event : events) {
    std::visit(
        [&](auto& ev) {
          using E = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<E, TranscriptionStarted>) {
            progress[ev.source] = 0.0f;
          } else if constexpr (std::is_same_v<E, TranscriptionProgress>) {
            progress[ev.source] = ev.fraction;
          } else if constexpr (std::is_same_v<E, TranscriptionFinished>) {
            progress.erase(ev.source);
            // The cache is written before the transcript is moved into memory further down, which
            // would leave nothing to save.
            save_transcript_cache(app, ev.source, ev.transcript);
            app.media.transcripts.insert(ev.source);
            app.media.transcript_by_source.insert_or_assign(ev.source, std::move(ev.transcript));
            ++finished;
          } else if constexpr (std::is_same_v<E, TranscriptionFailure>) {
            progress.erase(ev.source);
            // The last failure of a batch is the one shown; each is logged.
            failure = ev.error;
            QUARN_LOG_WARN("quarn_ui::app::captions", "transcription failed for {}: {}", ev.source, ev.error);
          } else {
            // Any other event just ends the source, counting as neither finished nor failed.
            progress.erase(ev.source);
          }
        },
        event);
  }
  // Done once after the loop, however many transcripts arrived.
  if (finished > 0) refresh_caption_pages(app.edit, app.media, app.captions);
  // A failure takes precedence over running progress, and progress over the finished count, which
  // covers this frame's events alone.
  if (failure) {
    app.edit.status_line = log::report_failure_display("Transcription failed", *failure);
  } else if (!progress.empty()) {
    double sum = 0;
    for (const auto& [src, f] : progress) sum += static_cast<double>(f);
    // The mean weighs sources equally, whatever their length: fractions 0.25 and 0.5 give 37.5,
    // shown as 38%.
    const double mean = std::round(sum / static_cast<double>(progress.size()) * 100.0);
    // NaN would pass through the clamp, and casting it to an integer is undefined, so it becomes 0
    // first.
    const auto p = static_cast<std::uint64_t>(std::clamp(std::isnan(mean) ? 0.0 : mean, 0.0, 4294967295.0));
    app.edit.status_line = progress.size() == 1 ? fmt::format("Transcribing\u2026 {}%", p)
                                                : fmt::format("Transcribing {} sources\u2026 {}%", progress.size(), p);
  } else if (finished > 0) {
    app.edit.status_line =
        finished == 1 ? std::string("Transcribed 1 source") : fmt::format("Transcribed {} sources", finished);
  }
}

void poll_model_download(core::EditorState& edit, JobState& jobs) {
  if (!jobs.model_download) return;
  auto exit = log::watch_worker_exit(jobs.model_download->worker);
  if (std::holds_alternative<log::WorkerRunning>(exit)) return;
  // Copied before the reset, because the messages below still need the label after the job is
  // gone.
  const std::string label(jobs.model_download->entry.label);
  jobs.model_download.reset();
  if (std::holds_alternative<log::WorkerDied>(exit)) {
    edit.status_line = log::report_failure_str("Model download failed", "the worker stopped");
    return;
  }
  const auto& result = std::get<log::WorkerFinished<transcribe::ModelDownloadResult>>(exit).value;
  if (result)
    edit.status_line = fmt::format("{} ready", label);
  else if (result.error().kind == transcribe::ModelError::Kind::Cancelled)
    edit.status_line = fmt::format("Download of {} cancelled", label);
  else
    edit.status_line = log::report_failure_display("Model download failed", result.error().message());
}

void poll_silence_job(core::EditorState& edit, AnalysisState& analysis_state) {
  // The text serves as a signal that there is something to report; the status line is built from
  // the result instead.
  auto text = analysis_state.silence.poll();
  if (!text) return;
  if (const auto& result = analysis_state.silence.result()) {
    // Old ranges are replaced on success alone, so a failed analysis leaves the earlier ones in
    // place.
    analysis_state.silence_ranges.clear();
    // An end before its start is raised to the start, giving an empty range instead of a reversed
    // one.
    for (const auto& span : result->silence)
      analysis_state.silence_ranges.push_back(core::TimeRange::from_start_end(span.start, span.end.max(span.start)));
    edit.status_line = fmt::format("Found {} silent regions ({} speech) - shown in red on the timeline",
                                   result->silence.size(), result->sound.size());
  } else {
    edit.status_line = "Silence analysis failed unexpectedly";
  }
}

// Gains less than 0.05 dB apart are shown as one figure. With no sequence, two clips, gains from
// -3 to 1.5 and one held, the text is "Normalized 2 clips to -14.0 LUFS (-3.0 to +1.5 dB); 1 held
// at -1 dBTP".
std::string loudness_status(const core::Sequence* seq, std::size_t count, float lo, float hi, std::size_t held) {
  const std::string gain =
      hi - lo < 0.05f ? fmt::format("{:+.1f} dB", lo) : fmt::format("{:+.1f} to {:+.1f} dB", lo, hi);
  const std::string held_text = held == 0 ? std::string() : fmt::format("; {} held at {} dBTP", held, -1);
  const float target = seq != nullptr ? seq->target.loudness_lufs : -14.0f;
  return fmt::format("Normalized {} clip{} to {:.1f} LUFS ({}){}", count, count == 1 ? "" : "s", target, gain,
                     held_text);
}

void poll_loudness_job(core::EditorState& edit, AnalysisState& analysis) {
  auto exit = log::watch_worker_exit(analysis.loudness);
  if (std::holds_alternative<log::WorkerRunning>(exit)) return;
  if (std::holds_alternative<log::WorkerDied>(exit)) {
    edit.status_line = "Loudness measurement failed";
    return;
  }
  const auto& gains = std::get<log::WorkerFinished<std::vector<LoudnessGain>>>(exit).value;
  // Leaves before any edit is committed, and guarantees the first element that the range below
  // starts from.
  if (gains.empty()) {
    edit.status_line = "Nothing to normalize: every selected clip is silent";
    return;
  }
  std::size_t held = 0;
  float lo = gains.front().gain_db, hi = lo;
  std::vector<std::pair<std::string, float>> pairs;
  for (const auto& g : gains) {
    held += g.held ? 1 : 0;
    lo = std::min(lo, g.gain_db);
    hi = std::max(hi, g.gain_db);
    pairs.emplace_back(g.clip_id, g.gain_db);
  }
  const auto factors = gain_map_from_db(pairs);
  // The clips are changed inside a single commit, so the normalization is one edit of the
  // sequence.
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    for (core::Track& track : seq.tracks) {
      auto& clips = track.clips.mut();
      // The factor multiplies the clip's present gain and does not replace it. Clips without a
      // measurement keep theirs, and a measured clip that has since been removed is simply not
      // found.
      for (core::Clip& clip : clips)
        if (auto f = factors.find(clip.id); f != factors.end()) clip.gain = clip.gain.scaled(f->second);
    }
  });
  edit.status_line = loudness_status(active_sequence(edit), gains.size(), lo, hi, held);
}

void poll_cache_reaper(core::EditorState& edit, MediaState& media, JobState& jobs) {
  auto exit = log::watch_worker_exit(jobs.cache_reaper);
  auto* done = std::get_if<log::WorkerFinished<ingest::CacheReclaimStats>>(&exit);
  // Covers a reaper that is still running and one that died; neither changes the status line.
  if (done == nullptr) return;
  if (auto text = cache_reap_status_text(done->value)) {
    // The remembered size no longer holds after a reclaim, so it is dropped along with its
    // measuring time.
    media.cache_size.reset();
    media.cache_measured.reset();
    edit.status_line = *text;
  }
}

// Called each frame, but tries a write at most once per kRecoveryInterval. A clean project leaves
// the timer alone, so the first change after a long quiet spell is saved at the next call.
void write_due_recovery_snapshot(Editor& app) {
  // After "Discard and quit" the changes are no one's to recover.
  if (!app.edit.dirty || app.document.quit_confirmed) return;
  const auto now = app.transport.now();
  if (now - app.jobs.last_recovery_snapshot < kRecoveryInterval) return;
  // The timer restarts on every attempt, so a failing write is retried 30 s later.
  app.jobs.last_recovery_snapshot = now;
  (void)write_recovery_snapshot(app.edit, app.document);
}

}  // namespace quarn::ui
