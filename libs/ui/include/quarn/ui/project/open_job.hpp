#pragma once
// Opening a project file off the UI thread: the worker reads, checks and parses the
// file (a large project takes seconds), the UI keeps drawing with the progress on the
// status line, and the frame that sees the parsed project makes it current.

#include <filesystem>

#include "quarn/ui/app/project_open_job.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct JobState;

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
bool start_project_open(core::EditorState& edit, JobState& jobs, const std::filesystem::path& path);
// Once per frame: the elapsed time on the status line while the worker runs, and the
// project made current once it is done.
void poll_project_open(Editor& app);
[[nodiscard]] bool project_open_running(const JobState& jobs) noexcept;

}  // namespace quarn::ui
