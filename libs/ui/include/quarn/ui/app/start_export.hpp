#pragma once
// Starting an export from the Sequence & Export pane: the save dialog, the extension
// reconciled with the target (a changed target is one edit), every used source
// opened first, then the job on a thread of its own.

#include <filesystem>
#include <memory>
#include <vector>

#include "quarn/encode/export_job.hpp"
#include "quarn/platform/desktop/file_dialogs.hpp"

namespace quarn::ui {

struct Editor;

// The filters of the save dialog: the target's container first, then every format.
std::vector<platform::FileFilter> export_filters(core::Container current);

// The outcome is the status text and, on success, the editor's export job.
void start_export(Editor& app, platform::FileDialogs& dialogs);
// With the desktop's own dialogs.
void start_export(Editor& app);

// False when the thread could not be created; the editor stays idle then.
bool start_export_thread(Editor& app, encode::ExportJob job, std::filesystem::path output);

}  // namespace quarn::ui
