// The proxy queue: at most one job in the whole program, for the chunk nearest the
// playhead that is needed and not ready.
#include <algorithm>
#include <thread>
#include <vector>

#include "quarn/ingest/proxy_names.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/ui/app/clip_queries.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

namespace {

// hardware_concurrency may return 0 when the count is unknown, which also ends up at 2. Otherwise
// half the cores are used, up to 8: 12 cores give 6 and 32 give 8.
std::uint32_t proxy_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw < 4) return 2;
  return std::min<std::uint32_t>(hw / 2, 8);
}

}  // namespace

// Picks one chunk per source, keeps the best across the sources, and starts a worker for it. It
// does nothing while a job is listed, so callers take ended or cancelled jobs out of the map
// before calling it.
void update_proxy_queue(core::EditorState& edit, MediaState& media, JobState& job_state) {
  const core::settings::ProxySettings& settings = media.proxy;
  if (settings.quality == core::settings::ProxyQuality::Off || !job_state.proxies.empty()) return;
  const std::string tag = ingest::proxy_quality_tag(settings);
  const std::int64_t len = ingest::proxy_chunk_secs(settings.chunk_secs);

  // In id order, so that ties between sources go the same way every run.
  std::vector<const std::pair<const std::string, std::string>*> sources;
  sources.reserve(media.proxy_sources.size());
  for (const auto& entry : media.proxy_sources) sources.push_back(&entry);
  std::ranges::sort(sources, {}, [](const auto* e) { return e->first; });

  struct Chosen {
    std::string id;
    std::int64_t chunk = 0;
    std::int64_t score = 0;
    std::uint32_t decimation = 1;
  };
  std::optional<Chosen> best;
  for (const auto* entry : sources) {
    const std::string& id = entry->first;
    const core::MediaItem* item = edit.project().media_bin.get(id);
    // A source without pictures has nothing to proxy; its jobs would only fail.
    if (item == nullptr || !item->has_video) continue;
    const ProxyNeeds needs = collect_proxy_needs(edit, media, id);
    if (needs.empty()) continue;
    const std::optional<core::Time> t = source_time_at_playhead(edit, id);
    const auto ready = media.ready_proxies.find(id);
    // A null `ready` means that the source has no finished chunk yet. A source without a time at
    // the playhead is scored as if the playhead were at chunk 0.
    const ProxyCandidateSource source{
        .needs = needs,
        .ready = ready == media.ready_proxies.end() ? nullptr : &ready->second,
        .current = t ? proxy_chunk_at(*t, settings.chunk_secs) : 0,
        .last = std::min(whole_seconds(item->duration) / len, kMaxProxyChunksPerSource - 1),
        .lookahead = settings.lookahead,
    };
    // A failure blocks just the same chunk, decimation and quality tag, so a failure under one tag
    // does not rule out a try under another.
    const auto choice = best_proxy_chunk(source, [&](std::int64_t c, std::uint32_t d) {
      return media.failed_proxies.contains(ProxyFailure{id, c, std::max<std::uint32_t>(d, 1), tag});
    });
    if (!choice) continue;
    const auto need = needs.find(choice->chunk);
    const std::uint32_t d = need == needs.end() || need->second == 0 ? 1 : need->second;
    // A chunk at the playhead beats the best score so far and ends the search. Otherwise the lower
    // score wins, and the strict comparison leaves a tie with the earlier id.
    if (!best || choice->at_playhead || choice->score < best->score) best = Chosen{id, choice->chunk, choice->score, d};
    if (choice->at_playhead) break;
  }
  if (!best) return;

  // The id was taken from this same map above, so at() finds it.
  const std::string& file = media.proxy_sources.at(best->id);
  encode::ProxySpec spec = encode::ProxySpec::make_default();
  spec.height = ingest::proxy_target_height(settings.quality);
  spec.gop = ingest::proxy_encoder_gop(settings.gop);
  spec.threads = proxy_threads();
  spec.decimation = best->decimation;
  auto proxy = ingest::proxy_file_path(file, settings, best->chunk, best->decimation);
  if (!proxy) return;  // tried again at the next run

  ProxyJob job;
  job.chunk = best->chunk;
  job.decimation = best->decimation;
  // Chunk 3 with a length of 10 is placed at 30 seconds and lasts 10.
  job.placement_start = core::Time{best->chunk * len, 1};
  job.placement_duration = core::Time{len, 1};
  job.partial_output = ingest::proxy_part_path(*proxy);
  const encode::ProxyRange range{job.placement_start, job.placement_duration};
  // The lambda owns its paths, spec and range, because the job is moved into the map below while
  // the thread may already be running.
  const bool started = log::spawn_named_worker(
      job.worker, "quarn-proxy",
      [file = std::filesystem::path(file), proxy = *proxy, spec, range, cancel = job.cancel,
       progress = job.progress]() { return generate_proxy_job(file, proxy, spec, range, cancel, *progress); },
      woken_on_end());
  // When the thread did not start, nothing is recorded and a later run can choose the chunk again.
  if (started) job_state.proxies.emplace(best->id, std::move(job));
}

}  // namespace quarn::ui
