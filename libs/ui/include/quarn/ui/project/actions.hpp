#pragma once
// The project commands: new, open (dialog or path), save and save as, recovery of a
// snapshot, and the session state saved around them. Each reports on the status line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quarn/core/document/project.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/recovery.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct DocumentState;
struct ViewState;
struct JobState;

// Project files larger than this are refused before anything is read.
inline constexpr std::uintmax_t kMaxProjectFileBytes = 512u << 20;

// run_project_action and save_project_dialog are declared with the frame loop's steps.
void new_project(Editor& app);
void open_project_dialog(core::EditorState& edit, JobState& jobs);
void open_project_file(Editor& app, const std::filesystem::path& path);
std::vector<std::filesystem::path> open_project_sources(Editor& app, core::Project& project);
void save_project_file(core::EditorState& edit, DocumentState& document, ViewState& view,
                       const std::filesystem::path& path);
void recover_session(Editor& app, const RecoverableSnapshot& snapshot);
std::string project_display_name(const RecoverableSnapshot& snapshot);
void save_session_state(core::EditorState& edit, DocumentState& document, ViewState& view);
// The unsaved changes are thrown away: the recovery files kept for them go too (this
// run's and those of a snapshot recovered from another run), so the next start does
// not offer them again.
void discard_recovery_files(DocumentState& document);

}  // namespace quarn::ui
