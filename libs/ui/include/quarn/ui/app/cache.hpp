#pragma once
// The cache jobs of the application: the reaper "quarn-cache-reaper" (at most one,
// never twice within 60 s) and the unnamed touch job that keeps sources in use young.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "quarn/ingest/cache_reaper.hpp"

namespace quarn::ui {

struct JobState;
struct MediaState;

inline constexpr std::chrono::seconds kReaperGap{60};
inline constexpr const char* kCacheReaperThread = "quarn-cache-reaper";

struct CacheReaperJob {
  std::filesystem::path root;
  ingest::InUseSet in_use;
  std::uint64_t budget_bytes = 0;
};

struct CacheTouchJob {
  std::filesystem::path root;
  ingest::InUseSet in_use;
};

// The thread bodies.
ingest::CacheReclaimStats cache_reaper_thread(const CacheReaperJob& job);
void touch_in_use_cache_thread(const CacheTouchJob& job);

// Starts the reaper unless one is registered or the last start is under 60 s ago.
void schedule_cache_reaper(JobState& jobs, MediaState& media);
// Starts the touch job, detached at once; nothing when the set is empty.
void start_cache_touch(CacheTouchJob job);

// The status-line text of a finished run; none when it freed nothing.
std::optional<std::string> cache_reap_status_text(const ingest::CacheReclaimStats& stats);

}  // namespace quarn::ui
