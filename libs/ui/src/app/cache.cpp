/*
 * Trims the media cache on disk to its budget and freshens the files of sources in use. The
 * caller's thread copies the root, the in-use fingerprints and the budget into a job value, so the
 * workers never read MediaState. The reaper keeps its handle in JobState, which stops a second one
 * from starting; the touch job is detached.
 */
#include "quarn/ui/app/cache.hpp"

#include <utility>

#include <fmt/core.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

// The sweep's bytes are added to both totals because the budget pass runs after those files are
// gone. With 2 GB swept and a pass that reports 10 GB total and 3 GB freed, the result is 12
// total, 5 freed, 2 legacy.
ingest::CacheReclaimStats cache_reaper_thread(const CacheReaperJob& job) {
  const std::uint64_t legacy = ingest::sweep_legacy_cache_files(job.root);
  ingest::CacheReclaimStats stats = ingest::enforce_cache_budget(job.root, job.budget_bytes, job.in_use);
  stats.total_bytes += legacy;
  stats.freed_bytes += legacy;
  stats.legacy_bytes = legacy;
  return stats;
}

void touch_in_use_cache_thread(const CacheTouchJob& job) {
  std::vector<std::filesystem::path> files;
  for (const ingest::CacheGroup& g : ingest::scan_cache_groups(job.root))
    if (job.in_use.contains(g.key)) files.insert(files.end(), g.files.begin(), g.files.end());
  ingest::touch_cache_files(files);
}

namespace {

// Fingerprints, not full media keys: a "fp-stem" key never equals a group key.
ingest::InUseSet in_use_fingerprints(const MediaState& media) {
  ingest::InUseSet set;
  // A source that yields no fingerprint is left out of the set.
  for (const auto& [id, path] : media.proxy_sources)
    if (auto fp = ingest::source_fingerprint(path)) set.insert(std::move(*fp));
  return set;
}

}  // namespace

void schedule_cache_reaper(JobState& jobs, MediaState& media) {
  if (jobs.cache_reaper.running()) return;
  const auto now = std::chrono::steady_clock::now();
  if (jobs.cache_reaper_started && now - *jobs.cache_reaper_started < kReaperGap) return;
  // Set before the spawn, so a worker that fails to start also waits out kReaperGap before the
  // next try.
  jobs.cache_reaper_started = now;
  CacheReaperJob job{core::settings::cache_root(), in_use_fingerprints(media),
                     core::settings::settings_cache_budget_bytes()};
  (void)log::spawn_named_worker(jobs.cache_reaper, kCacheReaperThread,
                                [job = std::move(job)] { return cache_reaper_thread(job); });
}

void start_cache_touch(CacheTouchJob job) {
  if (job.in_use.empty()) return;
  auto started = log::spawn("", [job = std::move(job)] { touch_in_use_cache_thread(job); });
  // Nobody waits for it; a touch that cannot start only leaves files older.
  if (started) started->detach();
}

// Sizes are decimal gigabytes: 1,500,000,000 bytes reads as 1.5 GB. With no group freed and no
// legacy bytes there is no text.
std::optional<std::string> cache_reap_status_text(const ingest::CacheReclaimStats& s) {
  const double freed = static_cast<double>(s.freed_bytes) / 1e9;
  const double legacy = static_cast<double>(s.legacy_bytes) / 1e9;
  if (s.freed_groups > 0 && s.legacy_bytes > 0)
    return fmt::format(
        "Freed {:.1f} GB of cache: {} source(s) not recently used, plus {:.1f} GB left by an earlier version", freed,
        s.freed_groups, legacy);
  if (s.freed_groups > 0)
    return fmt::format("Cache over budget: freed {:.1f} GB from {} source(s) not recently used", freed, s.freed_groups);
  if (s.legacy_bytes > 0) return fmt::format("Reclaimed {:.1f} GB of cache left by an earlier version", legacy);
  return std::nullopt;
}

}  // namespace quarn::ui
