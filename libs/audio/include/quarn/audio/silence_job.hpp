#pragma once
// The timeline's silence analysis on the "quarn-silence" worker: started by the Audio
// pane, collected once per frame, abandoned by any edit. Every outcome is a status text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_segment.hpp"
#include "quarn/audio/silence.hpp"
#include "quarn/audio/silence_params.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/log/worker.hpp"

namespace quarn::audio {

class SilenceJob {
 public:
  // Returns the status line. `segments` are the audible clips of the active sequence;
  // `total_samples` is round(sequence end x 48,000); `options` start the worker.
  std::string start(std::vector<MixSegment> segments, std::shared_ptr<const AudioBufferMap> buffers,
                    uint64_t total_samples, const SilenceParams& params, log::SpawnOptions options = {});

  // Once per frame. A status text when the job ended this frame; the result is then
  // available through result() and silent_ranges().
  std::optional<std::string> poll();

  // Any edit of the document: a running analysis is never applied, a stored result dropped.
  std::optional<std::string> on_timeline_changed();

  void clear_result();
  bool running() const noexcept { return slot_.running(); }
  const std::optional<SilenceAnalysis>& result() const noexcept { return result_; }
  const std::vector<core::TimeRange>& silent_ranges() const noexcept { return ranges_; }

 private:
  log::WorkerSlot<SilenceAnalysis> slot_;
  std::optional<SilenceAnalysis> result_;
  std::vector<core::TimeRange> ranges_;
};

// "{} silent / {} speech regions", as the pane shows a stored result.
std::string silence_summary(const SilenceAnalysis& analysis);

}  // namespace quarn::audio
