#pragma once
// Opening a project file off the UI thread: the worker reads, checks and parses the
// file (a large project takes seconds), the UI keeps drawing with the progress on the
// status line, and the frame that sees the parsed project makes it current.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "quarn/core/document/project.hpp"
#include "quarn/log/worker.hpp"

namespace quarn::ui {

struct Editor;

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

// The whole read of a project file, on any thread: size cap, regular file, UTF-8,
// parse, media items refreshed against the project's folder.
[[nodiscard]] ReadProject read_project_file(const std::filesystem::path& path);
// Puts the file first in the recent projects and its folder as the last one; any thread.
void remember_opened_project(const std::filesystem::path& path);
// The UI thread's part: the read project becomes the document, with its sources,
// session state, recents and status line.
void adopt_read_project(Editor& app, ReadProject read);

// Starts reading `path` on the worker "quarn-open"; false (with a status line) when
// an open is already running.
bool start_project_open(Editor& app, const std::filesystem::path& path);
// Once per frame: the elapsed time on the status line while the worker runs, and the
// project made current once it is done.
void poll_project_open(Editor& app);
[[nodiscard]] bool project_open_running(const Editor& app) noexcept;

}  // namespace quarn::ui
