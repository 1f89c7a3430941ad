// The "quarn-ingest" worker: probes each source and fills its caches off the UI thread.
#include "quarn/ui/app/ingest_worker.hpp"

#include <memory>
#include <thread>

#include "quarn/assets/still.hpp"
#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/ingest/waveform.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/thread_name.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/source_index.hpp"
#include "quarn/ui/shell/shell.hpp"
#include "quarn/video/probe.hpp"

namespace quarn::ui {

namespace {

// Copies the request's identity into the result, so the receiver can match it to its batch, media
// id and generation. The fields are filled by position and must follow the order in which
// IngestResult declares them.
IngestResult result_for(const IngestRequest& request, ProbeOutcome outcome) {
  return IngestResult{request.kind,  request.known_item, request.media_id,   request.path,
                      request.batch, request.still,      std::move(outcome), request.generation};
}

ProbeOutcome probe_still(const IngestRequest& request) {
  const std::string text = request.path.string();
  if (!platform::is_valid_utf8(text)) return ProbeFailure{"path is not valid Unicode"};
  // The header's size alone; a picture too large to decode is refused here.
  auto size = assets::probe_image_file(text);
  if (!size) return ProbeFailure{size.error().message()};
  ProbeInfo info;
  // A picture has no length of its own, so every still gets the same fixed duration.
  info.duration = core::Time::create(5, 1);
  info.dimensions = std::pair{size->width, size->height};
  info.has_video = true;
  return info;
}

}  // namespace

// Takes one of three routes: a known item is answered from its stored data, a still from its
// header, and the rest by a full probe. Only unreadable metadata fails the whole request on the
// last route.
ProbeOutcome probe_media_job(const IngestRequest& request) {
  // A Known request without an item falls through and is probed like a new file.
  if (request.kind == IngestKind::Known && request.known_item) {
    ProbeInfo info;
    info.duration = request.known_item->duration;
    info.has_video = request.known_item->has_video;
    info.has_audio = request.known_item->has_audio;
    return info;
  }
  if (request.still) return probe_still(request);
  auto probe = video::probe_media(request.path);
  if (!probe) return ProbeFailure{log::log_failure("Could not read media metadata", probe.error())};
  ProbeInfo info;
  info.has_video = !probe->video_streams.empty();
  info.has_audio = !probe->audio_streams.empty();
  info.duration = probe->duration;
  // The first video stream sets the size. front() needs a stream to exist, which has_video has
  // just established.
  if (info.has_video)
    info.dimensions = std::pair{probe->video_streams.front().width, probe->video_streams.front().height};
  if (info.has_audio) {
    if (auto pcm = ingest::load_or_build_pcm_cache(request.path)) {
      // The analysis reads the same buffer that is then handed to the result, so the samples are
      // not copied. The pointer may be moved only after the analysis is done.
      auto shared = std::make_shared<const audio::AudioBuffer>(std::move(*pcm));
      ingest::SourceAnalysis analysis = ingest::load_or_build_analysis(request.path, *shared);
      info.peaks = std::move(analysis.peaks);
      info.loudness = analysis.loudness_lufs;
      info.audio = std::move(shared);
    } else {
      // Sound that cannot be decoded is recorded beside the other data, so the file still imports.
      info.audio = AudioFailure{pcm.error().message()};
    }
  }
  if (info.has_video)
    if (auto index = source_frame_index(request.path)) info.frame_index = std::move(*index);
  return info;
}

// An empty probe selects probe_media_job; a supplied one replaces it. The second callback turns an
// error text into a failed result for the same request, so its batch can still be counted down.
void run_ingest_worker(log::Receiver<IngestRequest> requests, log::Sender<IngestResult> results, IngestProbe probe) {
  ingest_worker_loop(
      std::move(requests), std::move(results),
      [&](const IngestRequest& r) { return result_for(r, probe ? probe(r) : probe_media_job(r)); },
      [](const IngestRequest& r, const char* what) {
        return result_for(r, ProbeFailure{log::report_failure("Could not read media metadata", what)});
      },
      // The frame loop polls a running import only now and then: each answer is drawn at once.
      [] { request_repaint(); });
}

// Starts the worker on the first call and reuses it afterwards. On failure it erases the batch
// record, so the caller has only the error to pass on.
std::expected<void, ImportError> send_to_ingest_worker(JobState& jobs, std::uint64_t batch,
                                                       std::vector<IngestRequest> requests) {
  auto& ch = jobs.ingest;
  if (!ch.requests) {
    auto req = log::make_channel<IngestRequest>();
    auto res = log::make_channel<IngestResult>();
    auto ends = std::make_shared<std::pair<log::Receiver<IngestRequest>, log::Sender<IngestResult>>>(
        std::move(req.receiver), std::move(res.sender));
    // std::thread throws when no thread can be started. The thread is detached and nobody joins
    // it, so it owns what it captures and must not refer to jobs.
    try {
      std::thread([ends, probe = ch.probe]() mutable {
        platform::set_current_thread_name("quarn-ingest");
        // Its probes, frame indexes and sound analyses read whole files: behind the
        // window's own work, as strips and stills are, so that a file played right
        // after its import does not lose pictures to its own analysis.
        platform::make_current_thread_background();
        // The thread takes both channel ends for itself, so they live exactly as long as its run.
        auto mine = std::move(*ends);
        ends.reset();
        run_ingest_worker(std::move(mine.first), std::move(mine.second), std::move(probe));
      }).detach();
    } catch (const std::system_error& e) {
      ch.batches.erase(batch);
      return std::unexpected(ImportError{log::report_failure("Could not start the ingest worker", e.what())});
    }
    // Stored only once the thread has started. After a failed start the channel stays unset, and
    // the next call tries again.
    ch.requests = std::move(req.sender);
    ch.results = std::move(res.receiver);
  }
  for (auto& r : requests) {
    // Stamped at sending and echoed in the result, so answers to requests sent before
    // forget_ingest_batches can be recognised.
    r.generation = ch.generation;
    if (!ch.requests->send(std::move(r))) {
      // Requests of this batch that were already sent may still be answered. Without a record,
      // finish_import_batch ignores them.
      ch.batches.erase(batch);
      return std::unexpected(ImportError{"ingest worker is not running"});
    }
    // Counts only requests that were really sent.
    ++ch.in_flight;
  }
  return {};
}

}  // namespace quarn::ui
