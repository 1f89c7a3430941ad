// The Hub's one-second caches of the recent projects and of the cache folder's size,
// kept on the application object so that they survive closing the Hub.
#include <variant>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/recents.hpp"
#include "quarn/ingest/cache_reaper.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/hub.hpp"
#include "quarn/ui/settings_ui/pages.hpp"

namespace quarn::ui {
namespace {

bool due(const std::optional<std::chrono::steady_clock::time_point>& last, std::chrono::steady_clock::time_point now) {
  return !last || now - *last >= kHubRefresh;
}

}  // namespace

const std::vector<std::filesystem::path>& hub_recent_projects(ViewState& view,
                                                              std::chrono::steady_clock::time_point now) {
  if (due(view.hub_recent_read, now)) {
    view.hub_recent = core::settings::load_recent_projects();
    view.hub_recent_read = now;
  }
  return view.hub_recent;
}

std::uint64_t hub_cache_usage(JobState& jobs, MediaState& media, std::chrono::steady_clock::time_point now) {
  // The Cache page's measurement: one job and one figure for both.
  return cache_usage_for_page(jobs, media, now);
}

}  // namespace quarn::ui
