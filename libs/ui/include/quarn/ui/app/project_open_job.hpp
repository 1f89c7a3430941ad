#pragma once
// The records of a project file being read off the UI thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "quarn/core/document/project.hpp"
#include "quarn/log/worker.hpp"

namespace quarn::ui {

// A read that failed, as the status line shows it: the logged failure's line.
struct ReadProjectError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

struct ReadProject {
  std::filesystem::path path;
  // The project with its media items looked up on disk, or why not (already logged).
  std::expected<core::Project, ReadProjectError> project;
  // The worker has already put the file into the recent projects and the last folder,
  // whose write to disk the frame that adopts it then does not wait for.
  bool in_recents = false;
};

struct ProjectOpenJob {
  log::WorkerSlot<ReadProject> worker;
  std::filesystem::path path;
  std::uintmax_t bytes = 0;
  std::chrono::steady_clock::time_point started;
};

}  // namespace quarn::ui
