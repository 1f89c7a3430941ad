// The Hub's one-second caches of the recent projects and of the cache folder's size,
// kept on the application object so that they survive closing the Hub.
#include "quarn/core/settings/recents.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/hub.hpp"
#include "quarn/ui/project/cache_ops.hpp"

namespace quarn::ui {
namespace {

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
  if (!media.cache_size || due(media.cache_measured, now)) {
    media.cache_size = measure_cache_usage();
    media.cache_measured = now;
  }
  return *media.cache_size;
}

}  // namespace quarn::ui
