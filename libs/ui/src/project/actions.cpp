/*
 * Creates, opens, saves and recovers projects, and keeps the editor's state in step with the
 * document on screen. Opening has two halves: reading a file into a ReadProject, which touches no
 * editor state, and adopting the result, which replaces the current project. New, open and recover
 * all drop pending imports, clear the audio buffers, install the project with a fresh undo history
 * and then resync the audio. Saving writes the file first and only then rotates backups, removes
 * recovery files and marks the document clean. Outcomes are reported in the status line.
 */
#include "quarn/ui/project/actions.hpp"

#include <system_error>
#include <utility>

#include <sys/stat.h>

#include <SDL.h>
#include <fmt/format.h>

#include "quarn/core/document/project_load.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/recents.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/desktop/file_dialogs.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/audio_sources.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/pick_file.hpp"
#include "quarn/ui/project/cache_ops.hpp"
#include "quarn/ui/project/open_job.hpp"
#include "quarn/ui/project/session_file.hpp"
#include "toolkit/path_text.hpp"

namespace quarn::ui {
namespace fs = std::filesystem;
namespace settings = core::settings;

namespace {

// Gives a plain reason the message() that the reader's and parser's errors also have, so
// log_failure can take any of them.
struct OpenError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// A bare name such as "film.quarn" has no parent and gives nullopt, not an empty path that could
// be taken for a folder.
std::optional<fs::path> parent_of(const fs::path& p) {
  if (!p.has_parent_path()) return std::nullopt;
  return p.parent_path();
}

std::vector<platform::FileFilter> project_filters() { return {{"Quarn project", {"quarn", "json"}}}; }

// The window keeps answering its window manager while a dialog is open; what the
// user types or clicks into it meanwhile is dropped.
void pump_window() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_PumpEvents();
  // The range runs from keyboard through mouse, controller and touch events to gestures. Quit and
  // window events have lower numbers, so they stay queued for the main loop.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
}

core::Sequence first_sequence() {
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  core::append_lane(seq);
  return seq;
}

// Installs the project as the one being edited. A project without sequences gets one first, so
// index 0 is valid. The new history means undo cannot step back into the previous project. The
// recovered key is cleared here, so a caller that needs one must set it afterwards.
void make_current(core::EditorState& edit, DocumentState& document, core::Project project) {
  if (project.sequences.empty()) project.sequences.push_back(first_sequence());
  edit.active_sequence = 0;
  edit.history = core::UndoHistory::create(std::move(project));
  document.recovered_snapshot_key.reset();
}

void remove_recovered_snapshot(DocumentState& document) {
  // The exchange empties the key as it reads it, so a second call does nothing.
  if (auto key = std::exchange(document.recovered_snapshot_key, std::nullopt))
    remove_recovery_files(settings::recovery_dir(), *key);
}

}  // namespace

void save_session_state(core::EditorState& edit, DocumentState& document, ViewState& view) {
  // Session state is filed under the project's path, so an unsaved project has nowhere to keep it.
  if (!document.project_path) return;
  const SessionState state =
      session_state_from_app(edit.active_sequence, edit.playhead, view.timeline, selection_of(edit, document));
  write_session_state_file(settings::sessions_dir(), settings::session_key(document.project_path), state);
}

// Two sets can exist: the one written for this document's path and the one it was recovered from,
// whose key may differ.
void discard_recovery_files(DocumentState& document) {
  remove_recovery_files(settings::recovery_dir(), snapshot_key(document.project_path));
  remove_recovered_snapshot(document);
}

void run_project_action(Editor& app, PendingProjectAction action) {
  // Saved before the switch, while the editor still holds the old project's playhead, view and
  // selection.
  save_session_state(app.edit, app.document, app.view);
  switch (action.action) {
    case ProjectAction::New: new_project(app); break;
    case ProjectAction::Open: open_project_dialog(app.edit, app.jobs); break;
    case ProjectAction::OpenPath:
      if (action.path) (void)start_project_open(app.edit, app.jobs, *action.path);
      break;
  }
}

void new_project(Editor& app) {
  forget_ingest_batches(app.jobs);
  core::Project project = new_project_document("Untitled");
  project.sequences.push_back(first_sequence());
  // The path is reset after this because make_current leaves it alone; otherwise the next plain
  // save would write the new project over the old file.
  make_current(app.edit, app.document, std::move(project));
  app.document.project_path.reset();
  app.edit.dirty = false;
  set_selection(app.edit, app.document, Selection{});
  app.edit.in_point.reset();
  app.edit.out_point.reset();
  app.edit.transport = ShuttleState::Stopped;
  app.transport.shuttle_speed = 0;
  app.transport.resume_after_scrub.reset();
  app.transport.scrubbing = false;
  // The playback clock restarts from the present, together with the cleared shuttle and scrub
  // state, so no motion carries over from the old project.
  app.transport.clock = app.transport.now();
  app.edit.playhead = core::Time{};
  app.edit.sequence_end = core::Time{};
  app.view.timeline = TimelineViewState{};
  app.analysis.silence_ranges.clear();
  app.media.missing_media.clear();
  // The old project's buffers go before the resync, which then works from the new project.
  clear_audio_buffers(app);
  resync_audio(app);
  app.edit.status_line = "New project created";
}

void open_project_dialog(core::EditorState& edit, JobState& jobs) {
  auto dialogs = platform::make_subprocess_file_dialogs(pump_window);
  auto choice = pick_file_with_dialog(*dialogs, {"Open Project", project_filters(), settings::default_open_dir()});
  // There are three outcomes: an error is shown, a cancelled dialog gives an empty optional and
  // changes nothing, and a chosen path starts the open job.
  if (!choice) {
    edit.status_line = choice.error().message();
    return;
  }
  if (*choice) (void)start_project_open(edit, jobs, **choice);
}

// Sorts the project's media into three groups: built-in sounds are loaded at once, files that
// exist are queued for ingest, and the rest are recorded under their item id and returned. It
// takes the project before it is made current, so callers must run it before moving the project
// away.
std::vector<fs::path> open_project_sources(Editor& app, core::Project& project) {
  // Open and Recover: what was still importing belongs to the project being replaced.
  forget_ingest_batches(app.jobs);
  app.media.missing_media.clear();
  clear_audio_buffers(app);
  std::vector<fs::path> missing;
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [id, item] : project.media_bin.items) {
    if (!item.origin.is_file()) {
      if (auto loaded = load_packaged_sound(app, id, *item.origin.builtin_asset_id); !loaded) {
        app.edit.status_line = loaded.error().message();
      }
      continue;
    }
    // A path still relative has no project folder to resolve against; the working
    // folder is no place to look for it.
    std::error_code ec;
    const fs::path file(item.file_path);
    // The error_code form of status keeps a file system error from throwing halfway through the
    // open.
    if (file.is_absolute() && fs::exists(fs::status(file, ec))) {
      kept.emplace_back(id, item.file_path);
    } else {
      missing.emplace_back(item.file_path);
      app.media.missing_media[id] = item.file_path;
    }
  }
  // Queued in one call after the loop, so the whole list is known before ingest begins.
  queue_media_for_ingest(app.edit, app.media, app.jobs, kept);
  return missing;
}

// Reads and checks a project without touching the editor, going from size to contents, UTF-8, JSON
// and finally media paths. A failure is logged here and returned in read.project, so the caller
// only has to show its message.
ReadProject read_project_file(const fs::path& path) {
  ReadProject read{path, std::unexpected(ReadProjectError{})};
  // A FIFO or a device would block the reader, a huge file exhaust it.
  struct stat st {};
  // A file of exactly kMaxProjectFileBytes still passes. If stat itself fails, the read below
  // reports the error.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) > kMaxProjectFileBytes) {
    read.project = std::unexpected(ReadProjectError{log::log_failure("Open failed", OpenError{"file too large"})});
    return read;
  }
  auto text = platform::read_whole_file(path, kMaxProjectFileBytes);
  if (!text) {
    read.project = std::unexpected(ReadProjectError{log::log_failure("Open failed", text.error())});
    return read;
  }
  if (!platform::is_valid_utf8(*text)) {
    read.project = std::unexpected(
        ReadProjectError{log::log_failure("Open failed", OpenError{"stream did not contain valid UTF-8"})});
    return read;
  }
  auto project = core::Project::from_json_str(*text);
  // Swapping with a temporary gives the buffer back, where clear() could keep its capacity.
  std::string().swap(*text);  // the text is not needed past the parse
  if (!project) {
    read.project = std::unexpected(ReadProjectError{log::log_failure("Not a valid project", project.error())});
    return read;
  }
  // Media paths are refreshed against the project file's own folder, before anything checks
  // whether they exist.
  refresh_media_items(project->media_bin, parent_of(path));
  read.project = std::move(*project);
  return read;
}

void remember_opened_project(const fs::path& path) {
  settings::add_recent_project(path);
  if (auto dir = parent_of(path)) settings::set_last_project_dir(*dir);
}

void adopt_read_project(Editor& app, ReadProject read) {
  // A failed read returns before any state changes, so the current project stays open as it was.
  if (!read.project) {
    app.edit.status_line = read.project.error().message();
    return;
  }
  const fs::path& path = read.path;
  // Must come before the move into make_current, since it walks the project's media bin.
  const auto missing = open_project_sources(app, *read.project);
  make_current(app.edit, app.document, std::move(*read.project));
  app.document.project_path = path;
  app.edit.dirty = false;
  app.edit.playhead = core::Time{};
  app.analysis.silence_ranges.clear();
  resync_audio(app);
  // Skipped when the read is already marked as being in the recent list.
  if (!read.in_recents) remember_opened_project(path);
  // Applied last, so a stored session overrides the playhead reset above.
  if (auto session = restore_session_state(settings::sessions_dir(), settings::session_key(path)))
    apply_session_state(app.edit, app.document, app.view, *session);
  if (missing.empty())
    app.edit.status_line = fmt::format("Opened {}", path_display_text(path));
  else
    app.edit.status_line = fmt::format("Opened {} - {} media file(s) missing; relink them in Project",
                                       path_display_text(path), missing.size());
}

// Reads and adopts in one blocking call, unlike the dialog's route through start_project_open.
void open_project_file(Editor& app, const fs::path& path) { adopt_read_project(app, read_project_file(path)); }

// A plain save of a project that has a path skips the dialog; save_as or a missing path asks for
// one.
void save_project_dialog(core::EditorState& edit, DocumentState& document, ViewState& view, bool save_as) {
  if (document.project_path && !save_as) {
    save_project_file(edit, document, view, *document.project_path);
    return;
  }
  const fs::path start = settings::default_open_dir();
  std::error_code ec;
  // Creates the start folder if needed so the dialog can open in it. A failure is ignored, since
  // the user can still pick another place.
  fs::create_directories(start, ec);
  auto dialogs = platform::make_subprocess_file_dialogs(pump_window);
  auto choice = dialogs->save_file("Save Project", project_filters(), start,
                                   settings::default_project_path(document.project_path, edit.project().name));
  if (!choice) {
    edit.status_line = choice.error().message();
    return;
  }
  if (*choice) save_project_file(edit, document, view, **choice);
}

void save_project_file(core::EditorState& edit, DocumentState& document, ViewState& view, const fs::path& path) {
  const std::string text = core::project_file_text(edit.project(), path);
  // The bytes on disk now become backup 1, but only once the new file is written.
  const auto old_bytes = read_backup_source(path);
  const std::string backup_key = settings::session_key(path);
  // On failure nothing else has changed: the document stays dirty, keeps its path, and its
  // recovery files remain.
  if (auto written = platform::write_file_atomically(path, text); !written) {
    edit.status_line = log::log_failure("Save failed", written.error());
    return;
  }
  if (old_bytes) rotate_backups(settings::backups_dir(), backup_key, *old_bytes);
  edit.status_line = fmt::format("Saved {}", path_display_text(path));
  // Uses the old path, so it must run before project_path is replaced. When an untitled project is
  // saved as "film.quarn", this removes the snapshot filed for the untitled one.
  remove_recovery_files(settings::recovery_dir(), snapshot_key(document.project_path));
  remove_recovered_snapshot(document);
  document.project_path = path;
  edit.dirty = false;
  settings::add_recent_project(path);
  if (auto dir = parent_of(path)) settings::set_last_project_dir(*dir);
  // Runs after project_path is set, so the session is stored under the new file's key, also after
  // a save under another name.
  save_session_state(edit, document, view);
}

// Shows just the file name, so "/work/film.quarn" becomes "film.quarn"; a path without a file name
// is shown whole.
std::string project_display_name(const RecoverableSnapshot& snapshot) {
  if (!snapshot.project_path) return "an unsaved project";
  if (snapshot.project_path->has_filename())
    return platform::to_display_text(snapshot.project_path->filename().native());
  return path_display_text(*snapshot.project_path);
}

// Replaces the current project with a snapshot. Each failing step sets reason, and only a full
// parse sets project, so the branch below can rely on project when reason is empty.
void recover_session(Editor& app, const RecoverableSnapshot& snapshot) {
  std::optional<std::string> reason;
  std::optional<core::Project> project;
  if (auto text = platform::read_whole_file(snapshot.snapshot_path, kMaxProjectFileBytes); !text) {
    reason = text.error().message();
  } else if (!platform::is_valid_utf8(*text)) {
    reason = "stream did not contain valid UTF-8";
  } else if (auto parsed = core::Project::from_json_str(*text); !parsed) {
    reason = parsed.error().message();
  } else {
    project = std::move(*parsed);
  }
  if (reason) {
    app.edit.status_line = log::report_failure_display("Could not recover", *reason);
  } else {
    refresh_media_items(project->media_bin,
                        snapshot.project_path ? parent_of(*snapshot.project_path) : std::optional<fs::path>{});
    (void)open_project_sources(app, *project);
    make_current(app.edit, app.document, std::move(*project));
    // The recovered work is marked dirty because it came from the snapshot, not from the project's
    // own file.
    app.edit.dirty = true;
    app.document.project_path = snapshot.project_path;
    // Set after make_current, which clears it. A later save or discard uses this key to remove the
    // snapshot, which stays on disk until then.
    app.document.recovered_snapshot_key = snapshot.key;
    resync_audio(app);
    app.edit.status_line =
        fmt::format("Recovered unsaved work in {} from the previous session", project_display_name(snapshot));
  }
  // Cleared after a failure too, so the list of offers is dropped after one attempt.
  app.jobs.recoverable.clear();
}

// Files the snapshot under the key that saving and discarding use to remove it, so all three must
// derive it from project_path in the same way.
bool write_recovery_snapshot(core::EditorState& edit, DocumentState& document) {
  return write_recovery_snapshot(settings::recovery_dir(), snapshot_key(document.project_path), document.project_path,
                                 edit.project().to_json());
}

}  // namespace quarn::ui
