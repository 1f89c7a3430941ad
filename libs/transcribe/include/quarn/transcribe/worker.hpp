#pragma once
// The background transcription worker: one long-lived thread "quarn-transcribe"
// taking one job per source in arrival order and reporting through events. The
// engine is made on that thread by a one-shot factory when the first job arrives.
//
// Cancelling adds 1 to the generation and sets the flag: jobs stamped with an older
// generation end Cancelled without running, and the running one stops at its next
// check. A job counts as cancelled when the flag is set or its stamp is not the
// current generation, so a cancel that lands while the worker clears the flag for a
// new job still stops that job.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quarn/audio/silence_params.hpp"
#include "quarn/core/document/transcript.hpp"
#include "quarn/log/channel.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/transcribe/transcriber.hpp"

namespace quarn::transcribe {

struct TranscribeJob {
  std::string key;             // the media item id
  std::vector<float> samples;  // mono, 16,000 Hz
  // When set, the worker prepares the samples from this media file's PCM cache
  // itself (an hour takes seconds, too long for the UI thread), one source at a time.
  std::filesystem::path source;
  std::uint32_t index = 0;  // the source's position in its request
  std::uint64_t generation = 0;
};

// Each event names its job's key and its position in the request (last, so that a
// record without it reads naturally).
struct TranscribeStarted {
  std::string source;
  std::uint32_t index = 0;
};
struct TranscribeProgress {
  std::string source;
  float fraction = 0.0f;  // over the whole source
  std::uint32_t index = 0;
};
struct TranscribeDone {
  std::string source;
  core::Transcript transcript;
  std::uint32_t index = 0;
};
struct TranscribeFailed {
  std::string source;
  std::string error;
  std::uint32_t index = 0;
};
struct TranscribeCancelled {
  std::string source;
  std::uint32_t index = 0;
};
using TranscribeEvent =
    std::variant<TranscribeStarted, TranscribeProgress, TranscribeDone, TranscribeFailed, TranscribeCancelled>;

// Called once, on the worker thread, whatever it returns.
using TranscriberFactory = std::function<std::expected<std::unique_ptr<Transcriber>, TranscribeError>()>;

// Seams for tests to hold the worker at a point of its loop.
struct WorkerHooks {
  std::function<void()> after_generation_check;
};

struct TranscribeWorker {
  log::Sender<TranscribeJob> jobs;
  log::Receiver<TranscribeEvent> events;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  log::Thread thread;

  TranscribeWorker() = default;
  TranscribeWorker(TranscribeWorker&&) noexcept = default;
  TranscribeWorker& operator=(TranscribeWorker&&) noexcept = default;
  // Closes the job channel, stops the running job and waits for the thread.
  ~TranscribeWorker();
};

[[nodiscard]] std::expected<TranscribeWorker, log::SpawnError> spawn_transcribe_worker(
    const audio::SilenceParams& params, TranscriberFactory factory, WorkerHooks hooks = {});

// Stamps the job with the current generation; false when the worker has gone.
bool send_transcribe_job(TranscribeWorker& worker, std::string key, std::vector<float> samples, std::uint32_t index);

// The same for a media file whose sound the worker prepares.
bool send_transcribe_source(TranscribeWorker& worker, std::string key, std::filesystem::path source,
                            std::uint32_t index);

void cancel_transcriptions(TranscribeWorker& worker);

// Loads the model at `model` as `model_id` for English with `threads` threads.
[[nodiscard]] TranscriberFactory transcriber_factory(std::filesystem::path model, std::string model_id,
                                                     std::int32_t threads);

// One source: its speech regions in order, each through the engine, words moved to
// source time. Silent audio gives no words and no progress.
[[nodiscard]] std::expected<core::Transcript, TranscribeError> transcribe_speech_regions(
    const std::vector<float>& samples_16k, const audio::SilenceParams& params, Transcriber& engine,
    const CancelCheck& cancelled, const ProgressFn& progress);

}  // namespace quarn::transcribe
