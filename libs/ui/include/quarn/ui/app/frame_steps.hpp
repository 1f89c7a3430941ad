#pragma once
// Steps of the frame and calls of the shortcuts whose work belongs to other parts of
// the application: proxies and stretches, the update check, window chrome, project
// actions, the audio device, the recovery snapshot and the preview's composition.
// Each lives in a source file of its own under src/app/steps/ and does, until that
// part is built, the least its step asks.

#include <filesystem>
#include <optional>
#include <string>

#include "quarn/core/value/time.hpp"
#include "quarn/ui/app/jobs.hpp"
#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

class App;
struct Editor;
struct DocumentState;
struct ViewState;
class LogoTextures;
struct JobState;
struct MediaState;

enum class ProjectAction { New, Open, OpenPath };

struct PendingProjectAction {
  ProjectAction action = ProjectAction::New;
  std::optional<std::filesystem::path> path;  // for OpenPath
};

// Project commands (steps of the shortcut table).
void save_project_dialog(core::EditorState& edit, DocumentState& document, ViewState& view, bool ask_for_path);
// Asks "discard-changes" first when the document is dirty, else runs the action.
void request_project_action(Editor& app, PendingProjectAction action);
void run_project_action(Editor& app, PendingProjectAction action);
void import_media_dialog(core::EditorState& edit, MediaState& media, JobState& jobs);

// Step 6: finished proxy jobs, re-planning and source switching.
void poll_proxy_jobs(Editor& app);
// Step 11: the wanted stretches, finished jobs, the next job.
void poll_stretch_jobs(Editor& app);
// Step 16.
void poll_update_check(JobState& jobs);
// Step 16: starts the ffmpeg check once `frames_drawn` says the first frame is up,
// then takes its answer; a missing program's text wins over every earlier status.
void poll_ffmpeg_check(core::EditorState& edit, JobState& jobs, int frames_drawn);
// The status text of a missing ffmpeg program.
[[nodiscard]] std::string ffmpeg_missing_status();
// Steps 17 to 22; `poll_file_drops` also imports the dropped files.
void poll_file_drops(Editor& app, const FrameInput& input);
void handle_close_request(Editor& app, const FrameInput& input);
// The Hub dialog and the titlebar's wordmark paint the logo from `logos`.
void show_modal_dialogs(Editor& app, const FrameInput& input, LogoTextures* logos);
void draw_window_panels(Editor& app, const FrameInput& input, LogoTextures* logos);
void draw_dock(App& app, const FrameInput& input);

// Step 8: one message of the ingest worker.
// Step 7: keeps a finished filmstrip when its file opens; false when it does not.
bool register_filmstrip(MediaState& media, const std::string& media_id, const std::filesystem::path& thumbs);
// Step 9: keeps a finished transcript of the media item `key` in the cache folder,
// filed under the transcript's own model and language; failures are ignored.
void save_transcript_cache(const Editor& app, const std::string& key, const core::Transcript& transcript);

// The recovery snapshot of step 15; false when it was not written.
[[nodiscard]] bool write_recovery_snapshot(core::EditorState& edit, DocumentState& document);

// Composes the active sequence at the playhead into the preview's target; true
// when some video frame was not decoded yet.
[[nodiscard]] bool compose_preview_frame(App& app);

}  // namespace quarn::ui
