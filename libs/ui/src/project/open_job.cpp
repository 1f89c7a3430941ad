#include "quarn/ui/project/open_job.hpp"

#include <system_error>

#include <malloc.h>

#include <fmt/format.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {
namespace fs = std::filesystem;

bool project_open_running(const JobState& jobs) noexcept { return jobs.project_open.worker.running(); }

bool start_project_open(core::EditorState& edit, JobState& jobs, const fs::path& path) {
  ProjectOpenJob& job = jobs.project_open;
  const std::string name = platform::to_display_text(path.filename().native());
  if (job.worker.running()) {
    edit.status_line = fmt::format("Still opening {}", platform::to_display_text(job.path.filename().native()));
    return false;
  }
  const bool started = log::spawn_named_worker(job.worker, "quarn-open", [path] {
    ReadProject read = read_project_file(path);
    if (read.project) {
      // Every clip list's span table (the end time, the clips in view, the preview's
      // layers) is built on first use and shared by the copy that becomes current:
      // here rather than in the frame that adopts the project.
      for (const core::Sequence& seq : read.project->sequences) (void)core::end_time(seq);
      remember_opened_project(path);
      read.in_recents = true;
    }
    // The text and the parsed tree of a large file are gone by now; their pages go
    // back to the system rather than stay with this thread's heap.
    (void)::malloc_trim(0);
    return read;
  });
  if (!started) {
    edit.status_line = fmt::format("Could not open {}", name);
    return false;
  }
  std::error_code ec;
  job.path = path;
  job.bytes = fs::file_size(path, ec);
  if (ec) job.bytes = 0;
  job.started = std::chrono::steady_clock::now();
  edit.status_line = fmt::format("Opening {}\u2026", name);
  return true;
}

void poll_project_open(Editor& app) {
  ProjectOpenJob& job = app.jobs.project_open;
  auto exit = log::watch_worker_exit(job.worker);
  if (std::holds_alternative<log::WorkerRunning>(exit)) {
    if (!job.worker.running()) return;
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
    app.edit.status_line =
        fmt::format("Opening {} ({:.0f} MB)\u2026 {:.0f} s", platform::to_display_text(job.path.filename().native()),
                    static_cast<double>(job.bytes) / 1e6, elapsed);
    return;
  }
  if (std::holds_alternative<log::WorkerDied>(exit)) {
    app.edit.status_line = fmt::format("Open failed: {}", platform::to_display_text(job.path.native()));
    return;
  }
  adopt_read_project(app, std::move(std::get<log::WorkerFinished<ReadProject>>(exit).value));
}

}  // namespace quarn::ui
