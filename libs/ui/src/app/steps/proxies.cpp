// Steps 6 and 11 of the frame: proxy jobs (collected, cancelled when unneeded, the
// queue, the preview switched to the chunk at the playhead) and the pitch-keeping
// stretches (the wanted set, finished jobs, one job at a time once the set has been
// still for a moment, and the sweep of stretched files nobody wants).
#include "quarn/ui/app/proxies.hpp"

#include <chrono>
#include <filesystem>
#include <set>

#include "quarn/core/settings/paths.hpp"
#include "quarn/ingest/stretch_job.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Rapid speed edits must not start and discard work: the wanted set has to stay the
// same this long first.
constexpr auto kStretchSettle = std::chrono::milliseconds(300);

void drop_ended_cancelled_proxy_jobs(JobState& jobs) {
  std::erase_if(jobs.cancelled_proxies, [](ProxyJob& job) {
    return !job.worker.running() || !std::holds_alternative<log::WorkerRunning>(log::watch_worker_exit(job.worker));
  });
}

// Files of renders that no wanted stretch uses, in the cache root (not below it);
// ones still being written (".part-") stay.
void sweep_unwanted_stretch_files(const std::map<std::string, StretchRequest>& wanted) {
  std::set<fs::path> keep;
  for (const auto& [key, request] : wanted) {
    keep.insert(request.pcm_path);
    keep.insert(request.json_path);
  }
  std::error_code ec;
  for (fs::directory_iterator it(core::settings::cache_root(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!platform::is_valid_utf8(name) || name.find("-stretch-") == std::string::npos ||
        name.find(".part-") != std::string::npos || keep.contains(it->path()))
      continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

void start_stretch_job(core::EditorState& edit, MediaState& media, JobState& jobs, const std::string& key,
                       const StretchRequest& request) {
  if (!request.pcm) {
    media.stretch_failed.insert(key);
    return;
  }
  ingest::StretchJob job{.key = key,
                         .pcm_path = request.pcm_path,
                         .header_path = request.json_path,
                         .src_in_frame = request.src_in_sample,
                         .src_out_frame = request.src_out_sample,
                         .out_frames = request.length_samples,
                         .source = request.pcm};
  JobState::StretchJob running{.key = key, .worker = {}};
  const bool started = log::spawn_named_worker(
      running.worker, "quarn-stretch",
      [job = std::move(job)]() -> std::expected<audio::SharedAudioBuffer, ingest::StretchJobError> {
        auto done = ingest::run_stretch_job(*job.source, job);
        if (!done) return std::unexpected(std::move(done.error()));
        return std::make_shared<const audio::AudioBuffer>(std::move(*done));
      },
      woken_on_end());
  if (!started) {
    media.stretch_failed.insert(key);
    return;
  }
  jobs.stretch.emplace(std::move(running));
  edit.status_line = "Stretching audio to keep its pitch\u2026";
}

}  // namespace

void poll_proxy_jobs(Editor& app) { poll_proxy_jobs_at(app, Clock::now()); }

void poll_proxy_jobs_at(Editor& app, Clock::time_point now) {
  drop_ended_cancelled_proxy_jobs(app.jobs);
  collect_finished_proxy_jobs(app);                            // 6a
  cancel_unneeded_proxy_jobs(app);                             // 6b
  update_proxy_queue(app.edit, app.media, app.jobs);           // 6c
  switch_to_ready_proxies(app.edit, app.decoding, app.media);  // 6d
  open_partial_proxies(app, now);                              // 6e
}

void poll_stretch_jobs(Editor& app) { poll_stretch_jobs_at(app, Clock::now()); }

void poll_stretch_jobs_at(Editor& app, Clock::time_point now) {
  // 11a: the wanted set.
  const std::map<std::string, StretchRequest> wanted =
      wanted_stretches(app.project(), app.active_sequence(), app.media);
  std::set<std::string> keys;
  for (const auto& [key, request] : wanted) keys.insert(key);
  if (keys != app.media.stretch_wanted) {
    app.media.stretch_wanted = keys;
    app.media.stretch_changed = now;
    std::erase_if(app.media.stretched_pcm, [&](const auto& entry) { return !keys.contains(entry.first); });
    retain_wanted(app.media.stretch_failed, keys);
  }

  // 11b: a finished job.
  if (app.jobs.stretch) {
    auto exit = log::watch_worker_exit(app.jobs.stretch->worker);
    if (!std::holds_alternative<log::WorkerRunning>(exit) || !app.jobs.stretch->worker.running()) {
      const std::string key = std::move(app.jobs.stretch->key);
      app.jobs.stretch.reset();
      bool stored = false;
      if (std::holds_alternative<log::WorkerDied>(exit)) {
        app.edit.status_line = "Pitch preservation failed unexpectedly";
        app.media.stretch_failed.insert(key);
      } else if (auto* done =
                     std::get_if<log::WorkerFinished<std::expected<audio::SharedAudioBuffer, ingest::StretchJobError>>>(
                         &exit)) {
        if (!done->value) {
          app.edit.status_line = log::report_failure_display("Could not keep the pitch", done->value.error().message());
          app.media.stretch_failed.insert(key);
        } else if (app.media.stretch_wanted.contains(key)) {
          app.media.stretched_pcm.insert_or_assign(key, std::move(*done->value));
          stored = true;
        }
      }
      if (stored) {
        app.edit.status_line = "Audio stretched; the clip keeps its pitch";
        ensure_audio_output(app);
      }
    }
  }

  // 11c: the next job, or the sweep once every wanted key is handled.
  if (!app.media.stretch_changed || now - *app.media.stretch_changed < kStretchSettle || app.jobs.stretch) return;
  for (const auto& [key, request] : wanted) {
    if (app.media.stretched_pcm.contains(key) || app.media.stretch_failed.contains(key)) continue;
    start_stretch_job(app.edit, app.media, app.jobs, key, request);  // one a frame; the next frame goes on
    return;
  }
  sweep_unwanted_stretch_files(wanted);
  app.media.stretch_changed.reset();
}

}  // namespace quarn::ui
