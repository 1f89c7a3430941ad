/*
 * Runs transcriptions one at a time on a thread of their own, taking jobs from one channel and
 * answering on another. Each job is stamped with the generation current when it was sent; a cancel
 * raises the generation, so jobs queued or running at that moment no longer match. The engine is
 * made by the first job that needs it and kept for later ones.
 */
#include "quarn/transcribe/worker.hpp"

#include <new>
#include <optional>
#include <utility>

#include "quarn/transcribe/prepare.hpp"
#include "quarn/transcribe/whisper_engine.hpp"

namespace quarn::transcribe {
namespace {

class WorkerLoop {
 public:
  WorkerLoop(log::Receiver<TranscribeJob> jobs, log::Sender<TranscribeEvent> events,
             std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<std::atomic<std::uint64_t>> generation,
             audio::SilenceParams params, TranscriberFactory factory, WorkerHooks hooks)
      : jobs_(std::move(jobs)),
        events_(std::move(events)),
        cancel_(std::move(cancel)),
        generation_(std::move(generation)),
        params_(params),
        factory_(std::move(factory)),
        hooks_(std::move(hooks)) {}

  // Runs until recv yields nothing. The handlers use the job's key after run_job has thrown, so
  // run_job must not move the key out.
  void run() {
    while (auto job = jobs_.recv()) {
      // Whatever the engine throws ends this job, not the worker.
      try {
        run_job(*job);
      } catch (const std::bad_alloc&) {
        events_.send(TranscribeFailed{job->key, "engine: out of memory", job->index});
      } catch (const std::exception& e) {
        events_.send(TranscribeFailed{job->key, std::string("engine: ") + e.what(), job->index});
      } catch (...) {
        events_.send(TranscribeFailed{job->key, "engine: an unknown failure", job->index});
      }
    }
  }

 private:
  void run_job(TranscribeJob& job) {
    const std::string& key = job.key;
    const std::uint32_t index = job.index;
    // A job cancelled while it waited in the queue ends here, without a Started event and without
    // loading the engine.
    if (job.generation != generation_->load()) {
      events_.send(TranscribeCancelled{key, index});
      return;
    }
    if (hooks_.after_generation_check) hooks_.after_generation_check();
    // Lowers the flag left by an earlier cancel. A cancel that lands between the check above and
    // this store loses its flag, but it has also raised the generation, so the cancelled function
    // below still reports it.
    cancel_->store(false);
    events_.send(TranscribeStarted{key, index});
    if (!engine_) {
      if (!factory_) {
        events_.send(TranscribeFailed{key, "engine failed to load earlier in this session", index});
        return;
      }
      // The factory is taken out before it is called, so a load that fails or throws is not tried
      // again; later jobs find it empty and get the message above.
      auto made = std::exchange(factory_, nullptr)();
      if (!made) {
        events_.send(TranscribeFailed{key, made.error().message(), index});
        return;
      }
      engine_ = std::move(*made);
    }
    // A job sent by path has its sound loaded here, on the worker thread, and the result replaces
    // its samples.
    if (!job.source.empty()) {
      auto prepared = load_transcription_audio(job.source);
      if (!prepared) {
        events_.send(TranscribeFailed{key, "no audio to transcribe: " + prepared.error().message(), index});
        return;
      }
      job.samples = std::move(*prepared);
    }
    const std::uint64_t stamp = job.generation;
    CancelCheck cancelled = [this, stamp] { return cancel_->load() || generation_->load() != stamp; };
    // The key is captured by reference, which holds because the job outlives the transcription
    // that calls this.
    ProgressFn progress = [this, &key, index](float f) { events_.send(TranscribeProgress{key, f, index}); };
    auto result = transcribe_speech_regions(job.samples, params_, *engine_, cancelled, progress);
    // An engine error that coincides with a cancel is reported as the cancel, so the user is not
    // shown a failure for something they stopped.
    if (!result && result.error().kind != TranscribeError::Kind::Cancelled && cancelled())
      result = std::unexpected(TranscribeError::cancelled());
    if (result)
      events_.send(TranscribeDone{key, std::move(*result), index});
    else if (result.error().kind == TranscribeError::Kind::Cancelled)
      events_.send(TranscribeCancelled{key, index});
    else
      events_.send(TranscribeFailed{key, result.error().message(), index});
  }

  log::Receiver<TranscribeJob> jobs_;
  log::Sender<TranscribeEvent> events_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
  audio::SilenceParams params_;
  TranscriberFactory factory_;
  WorkerHooks hooks_;
  std::unique_ptr<Transcriber> engine_;
};

}  // namespace

// Closing the channel lets the loop's wait end, and the flag asks a running decode to stop early;
// both come before the join, which would otherwise wait on a thread with no reason to finish. The
// two checks allow for a worker without a thread, as when spawning failed.
TranscribeWorker::~TranscribeWorker() {
  jobs.close();
  if (cancel) cancel->store(true);
  if (thread.joinable()) thread.join();
}

std::expected<TranscribeWorker, log::SpawnError> spawn_transcribe_worker(const audio::SilenceParams& params,
                                                                         TranscriberFactory factory,
                                                                         WorkerHooks hooks) {
  auto job_channel = log::make_channel<TranscribeJob>();
  auto event_channel = log::make_channel<TranscribeEvent>();
  TranscribeWorker worker;
  worker.jobs = std::move(job_channel.sender);
  worker.events = std::move(event_channel.receiver);
  // The loop gets copies of the shared pointers, so it and the handle look at the same flag and
  // generation.
  auto loop =
      std::make_shared<WorkerLoop>(std::move(job_channel.receiver), std::move(event_channel.sender), worker.cancel,
                                   worker.generation, params, std::move(factory), std::move(hooks));
  // The loop (and with it the event sender) goes when the thread ends, so the UI
  // sees a worker that stopped early as a closed event channel.
  auto started = log::spawn("quarn-transcribe", [loop = std::move(loop)]() mutable {
    auto owned = std::move(loop);
    owned->run();
  });
  if (!started) return std::unexpected(started.error());
  worker.thread = std::move(*started);
  return worker;
}

bool send_transcribe_job(TranscribeWorker& worker, std::string key, std::vector<float> samples, std::uint32_t index) {
  // Read at the moment of sending: a cancel made later covers this job, one made earlier does not.
  const std::uint64_t generation = worker.generation->load();
  return worker.jobs.send(TranscribeJob{std::move(key), std::move(samples), {}, index, generation});
}

bool send_transcribe_source(TranscribeWorker& worker, std::string key, std::filesystem::path source,
                            std::uint32_t index) {
  const std::uint64_t generation = worker.generation->load();
  TranscribeJob job{std::move(key), {}, std::move(source), index, generation};
  return worker.jobs.send(std::move(job));
}

// Raising the generation is what reaches queued jobs, since the flag alone would be lowered again
// by the next job to start. The generation stays raised, so jobs sent afterwards carry the new
// number and run.
void cancel_transcriptions(TranscribeWorker& worker) {
  worker.generation->fetch_add(1);
  worker.cancel->store(true);
}

// Nothing is loaded here; the returned function does the loading when the worker calls it, on the
// worker's thread. The language is fixed to English.
TranscriberFactory transcriber_factory(std::filesystem::path model, std::string model_id, std::int32_t threads) {
  return [model = std::move(model), model_id = std::move(model_id), threads]() {
    return load_whisper_model(model, model_id, "en", threads);
  };
}

}  // namespace quarn::transcribe
