// The Hub's one-second caches of the recent projects and of the cache folder's size,
// kept on the application object so that they survive closing the Hub.
#include <variant>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/recents.hpp"
#include "quarn/ingest/cache_reaper.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/hub.hpp"

namespace quarn::ui {
namespace {

constexpr const char* kCacheMeasureThread = "quarn-cache-sum";

bool due(const std::optional<std::chrono::steady_clock::time_point>& last, std::chrono::steady_clock::time_point now) {
  return !last || now - *last >= kHubRefresh;
}

}  // namespace

const std::vector<std::filesystem::path>& hub_recent_projects(Editor& app, std::chrono::steady_clock::time_point now) {
  auto& view = app.view;
  if (due(view.hub_recent_read, now)) {
    view.hub_recent = core::settings::load_recent_projects();
    view.hub_recent_read = now;
  }
  return view.hub_recent;
}

std::uint64_t hub_cache_usage(Editor& app, std::chrono::steady_clock::time_point now) {
  auto& media = app.media;
  auto& job = app.jobs.cache_measure;
  auto exit = log::watch_worker_exit(job);
  if (auto* done = std::get_if<log::WorkerFinished<std::uint64_t>>(&exit)) media.cache_size = done->value;
  if (!job.running() && due(media.cache_measured, now)) {
    // Walking a folder of many thousand files takes seconds: never on the UI thread,
    // which shows the last figure meanwhile.
    (void)log::spawn_named_worker(job, kCacheMeasureThread, [root = core::settings::cache_root()] {
      std::uint64_t total = 0;
      for (const auto& group : ingest::scan_cache_groups(root)) total += group.total_bytes;
      return total;
    });
    media.cache_measured = now;
  }
  return media.cache_size.value_or(0);
}

}  // namespace quarn::ui
