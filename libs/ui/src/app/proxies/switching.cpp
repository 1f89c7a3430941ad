// The frame loop's proxy steps: finished jobs collected, unneeded jobs cancelled, the
// queue re-planned, and the preview of each source at the playhead switched to the
// finished chunk there, or to the part file of the chunk being made once enough of
// it is written.
#include <tuple>
#include <vector>

#include <fmt/core.h>

#include "quarn/ingest/proxy_names.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/ui/app/clip_queries.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

namespace {

using Clock = std::chrono::steady_clock;

bool proxies_on(const MediaState& media) { return media.proxy.quality != core::settings::ProxyQuality::Off; }

// A part file may be read only this far behind what ffmpeg reports (see
// ProxyProgress), and only once this much of it exists.
constexpr core::Time kPartialMinimum{3, 1};
// A part file already open is opened again once it has grown by this much and the pause below has
// passed.
constexpr core::Time kPartialGrowth{2, 1};
constexpr auto kPartialReopenPause = std::chrono::milliseconds(1500);

// The job must already be out of the proxies map. The thread is not waited for here: the job moves
// to the cancelled list with its worker. A preview reading the part file goes back to the
// original, because the cancelled job deletes that file.
void cancel_job(DecodingState& decoding, MediaState& media, JobState& jobs, const std::string& id, ProxyJob job) {
  job.cancel.cancel();
  // Read before the job is moved away on the next line.
  const bool partial = job.opened_as_partial;
  jobs.cancelled_proxies.push_back(std::move(job));
  if (partial) forget_proxy_state(decoding, media, id);
}

}  // namespace

// Works in two passes: ended jobs are first moved out of the map, then their results are handled.
// With the map cleared of them, the queue can start the next job at the end.
void collect_finished_proxy_jobs(Editor& app) {
  std::vector<std::tuple<std::string, ProxyJob, log::WorkerExit<ProxyJobResult>>> ended;
  for (auto it = app.jobs.proxies.begin(); it != app.jobs.proxies.end();) {
    auto exit = log::watch_worker_exit(it->second.worker);
    if (std::holds_alternative<log::WorkerRunning>(exit)) {
      ++it;
      continue;
    }
    ended.emplace_back(it->first, std::move(it->second), std::move(exit));
    it = app.jobs.proxies.erase(it);
  }
  for (auto& [id, job, exit] : ended) {
    if (std::holds_alternative<log::WorkerDied>(exit)) {
      // The part file was in use by the preview, so the source returns to its original. A job that
      // was never opened leaves the preview as it is.
      if (job.opened_as_partial) forget_proxy_state(app.decoding, app.media, id);
      app.edit.status_line = fmt::format("Proxy thread panicked for {}", id);
      continue;
    }
    ProxyJobResult& result = std::get<log::WorkerFinished<ProxyJobResult>>(exit).value;
    if (!result) {
      if (job.opened_as_partial) forget_proxy_state(app.decoding, app.media, id);
      // A cancelled job is not marked as failed, so its chunk can be chosen again when it is
      // needed.
      if (result.error().kind != ProxyJobError::Kind::Canceled) {
        app.edit.status_line =
            log::report_failure_display(fmt::format("Proxy chunk failed for {}", id), result.error().message());
        // Not chosen again this run: a broken source would start ffmpeg every frame.
        app.media.failed_proxies.insert(
            ProxyFailure{id, job.chunk, job.decimation, ingest::proxy_quality_tag(app.media.proxy)});
      }
      continue;
    }
    auto& ready = app.media.ready_proxies[id];
    ready.insert_or_assign(ProxyChunkKey{job.chunk, job.decimation},
                           ReadyProxyChunk{std::move(*result), job.placement_start, job.placement_duration});
    // If the part file was open, it has just been renamed. Dropping the entry makes
    // switch_to_ready_proxies look at this source afresh and open the published path.
    app.media.active_proxies.erase(id);
    app.edit.status_line = fmt::format("Proxy: {} chunk(s) ready for {}; scrubbing there is fast", ready.size(), id);
  }
  if (!ended.empty()) update_proxy_queue(app.edit, app.media, app.jobs);
}

// A job is kept while some clip still plays its chunk; a change in the wanted decimation alone
// does not cancel it.
void cancel_unneeded_proxy_jobs(Editor& app) {
  if (!proxies_on(app.media)) return;
  std::vector<std::string> unneeded;
  for (const auto& [id, job] : app.jobs.proxies)
    if (!collect_proxy_needs(app.edit, app.media, id).contains(job.chunk)) unneeded.push_back(id);
  // The ids were gathered first because erasing from the map would break the loop that walks it.
  for (const std::string& id : unneeded) {
    ProxyJob job = std::move(app.jobs.proxies.at(id));
    app.jobs.proxies.erase(id);
    cancel_job(app.decoding, app.media, app.jobs, id, std::move(job));
  }
  if (!unneeded.empty()) update_proxy_queue(app.edit, app.media, app.jobs);
}

// Runs through the sources that have a time at the playhead. A step that fails leaves the active
// entry unchanged, so the source is tried again at the next call.
void switch_to_ready_proxies(core::EditorState& edit, DecodingState& decoding, MediaState& media) {
  if (!proxies_on(media) || !decoding.decoder) return;
  video::AsyncFrameSource& decoder = *decoding.decoder;
  for (const auto& [id, file] : media.proxy_sources) {
    const std::optional<core::Time> t = source_time_at_playhead(edit, id);
    if (!t) continue;
    const std::int64_t chunk = proxy_chunk_at(*t, media.proxy.chunk_secs);
    // The flag in the pair is true for a finished file and false for a part file. A source showing
    // the part file of this chunk therefore does not stop here and moves on to the finished one.
    if (auto active = media.active_proxies.find(id);
        active != media.active_proxies.end() && active->second == std::pair{chunk, true})
      continue;
    const auto ready = media.ready_proxies.find(id);
    if (ready == media.ready_proxies.end()) continue;
    const ProxyNeeds needs = collect_proxy_needs(edit, media, id);
    const auto need = needs.find(chunk);
    const std::uint32_t wanted = need == needs.end() || need->second == 0 ? 1 : need->second;
    // The largest decimation not above the wanted one.
    auto it = ready->second.upper_bound(ProxyChunkKey{chunk, wanted});
    // Keys sort by chunk, then decimation. With (2,1) and (2,4) ready and 2 wanted, the bound is
    // (2,4) and the step back gives (2,1).
    if (it == ready->second.begin()) continue;
    --it;
    // The step back can land in an earlier chunk when this one has nothing fine enough, and that
    // entry must not be used.
    if (it->first.first != chunk || it->first.second < 1) continue;
    const ReadyProxyChunk& proxy = it->second;
    // Source times outside the window come from the original, set aside beside it.
    if (!decoder.has_fallback(id)) {
      if (!decoder.lock_pool()->open_with_key_str(id, file)) continue;
    }
    // Chunk 3 of 10 seconds gives a window from 30 to 40.
    const video::ProxyWindow window{proxy.start, proxy.start + proxy.duration, proxy.start};
    if (!decoder.open_source(id, proxy.path.string(), window)) continue;
    media.active_proxies.insert_or_assign(id, std::pair{chunk, true});
  }
}

// Lets the preview use a chunk while it is still being made. The window covers just the part
// reported as ready, so the file has to be opened again as it grows.
void open_partial_proxies(Editor& app, Clock::time_point now) {
  if (!proxies_on(app.media) || !app.decoding.decoder) return;
  video::AsyncFrameSource& decoder = *app.decoding.decoder;
  for (auto& [id, job] : app.jobs.proxies) {
    if (job.decimation > 1) continue;  // a decimated file skips frames the preview needs
    const core::Time encoded = job.progress->read().ready_until;
    // The progress counts from the start of the chunk, not of the source.
    if (encoded < kPartialMinimum) continue;
    std::error_code ec;
    if (!std::filesystem::exists(job.partial_output, ec)) continue;
    const std::optional<core::Time> t = source_time_at_playhead(app.edit, id);
    if (!t || proxy_chunk_at(*t, app.media.proxy.chunk_secs) != job.chunk) continue;
    // Both limits must be met to open again: a file opened with 3 seconds ready waits for 5
    // seconds, and for 1.5 seconds of real time. This keeps the decoder from being reopened at
    // each small step.
    if (job.last_opened) {
      if (now - *job.last_opened < kPartialReopenPause) continue;
      if (encoded < job.extent_at_last_opening + kPartialGrowth) continue;
    }
    const auto file = app.media.proxy_sources.find(id);
    if (file == app.media.proxy_sources.end()) continue;
    if (!decoder.has_fallback(id)) {
      if (!decoder.lock_pool()->open_with_key_str(id, file->second)) continue;
    }
    // For a chunk placed at 30 with 5 seconds ready, the window is 30 to 35, and later times come
    // from the original.
    const video::ProxyWindow window{job.placement_start, job.placement_start + encoded, job.placement_start};
    if (!decoder.open_source(id, job.partial_output.string(), window)) continue;
    app.media.active_proxies.insert_or_assign(id, std::pair{job.chunk, false});
    // Tells the cancel and failure paths that the preview must be taken off this file.
    job.opened_as_partial = true;
    job.extent_at_last_opening = encoded;
    job.last_opened = now;
  }
}

}  // namespace quarn::ui
