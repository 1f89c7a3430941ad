/*
 * Runs the silence analysis of a timeline on a worker thread and keeps its latest result. A caller
 * uses start, then poll until it returns a status; poll also fills the ranges to draw. A timeline
 * change or clear_result drops what is held, so stale ranges are not shown.
 */
#include "quarn/audio/silence_job.hpp"

#include <utility>

#include <fmt/core.h>

namespace quarn::audio {

// The returned text is the status in both success and failure. The first two refusals leave the
// previous result untouched; a failed spawn comes after it has been cleared.
std::string SilenceJob::start(std::vector<MixSegment> segments, std::shared_ptr<const AudioBufferMap> buffers,
                              uint64_t total_samples, const SilenceParams& params, log::SpawnOptions options) {
  if (slot_.running()) return "Already analyzing";
  if (total_samples == 0 || segments.empty()) return "No audio on the timeline";
  result_.reset();
  ranges_.clear();
  // The worker dereferences the map, so a null pointer becomes an empty map.
  if (!buffers) buffers = std::make_shared<const AudioBufferMap>();
  const bool started = log::spawn_named_worker(
      slot_, "quarn-silence",
      [segments = std::move(segments), buffers = std::move(buffers), total_samples, params]() {
        return detect_sequence_silence(segments, *buffers, total_samples, params);
      },
      options);
  if (!started) return "Could not start the silence analysis";
  return "Analyzing the timeline for silence\u2026";
}

// Returns nothing while the worker runs.
std::optional<std::string> SilenceJob::poll() {
  auto exit = log::watch_worker_exit(slot_);
  if (std::holds_alternative<log::WorkerRunning>(exit)) return std::nullopt;
  if (std::holds_alternative<log::WorkerDied>(exit)) return "Silence analysis failed unexpectedly";
  SilenceAnalysis analysis = std::move(std::get<log::WorkerFinished<SilenceAnalysis>>(exit).value);
  ranges_.clear();
  for (const SilenceSpan& s : analysis.silence) {
    // The frames were counted at core::kMixSampleRate in detect_sequence_silence, which must agree
    // with the rate this conversion assumes.
    ranges_.push_back(core::TimeRange::from_samples_48k(s.start_frame, s.end_frame));
  }
  std::string status = fmt::format("Found {} silent regions ({} speech) - shown in red on the timeline",
                                   analysis.silence.size(), analysis.sound.size());
  result_ = std::move(analysis);
  return status;
}

// Gives a message only if a running analysis was abandoned; dropping a finished result is silent.
std::optional<std::string> SilenceJob::on_timeline_changed() {
  result_.reset();
  ranges_.clear();
  if (!slot_.running()) return std::nullopt;
  // Dropping the slot detaches the thread: it owns copies of its inputs, and its
  // result is never applied.
  slot_ = log::WorkerSlot<SilenceAnalysis>{};
  return "Timeline changed - silence analysis discarded";
}

// Leaves the slot alone, so an analysis still running will deliver its result through poll.
void SilenceJob::clear_result() {
  result_.reset();
  ranges_.clear();
}

std::string silence_summary(const SilenceAnalysis& analysis) {
  return fmt::format("{} silent / {} speech regions", analysis.silence.size(), analysis.sound.size());
}

}  // namespace quarn::audio
