#pragma once
// Starting an export from the Sequence & Export pane: the save dialog, the extension
// reconciled with the target (a changed target is one edit), every used source
// opened first, then the job on a thread of its own.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quarn/encode/export_job.hpp"
#include "quarn/platform/desktop/file_dialogs.hpp"

namespace quarn::ui {

struct CaptionState;
struct Editor;
struct DocumentState;
struct MediaState;
struct JobState;

// The filters of the save dialog: the target's container first, then every format.
std::vector<platform::FileFilter> export_filters(core::Container current);

// The outcome is the status text and, on success, the editor's export job.
void start_export(Editor& app, platform::FileDialogs& dialogs);
// With the desktop's own dialogs.
void start_export(Editor& app);

// Every source the sequence uses, opened in a decoder pool of the export's own, and
// every file the export reads (the sources, the project file, each source's
// stretched sound), against which the output is checked.
struct ExportSources {
  std::unique_ptr<video::SourcePool> pool;
  std::map<std::string, std::filesystem::path> media_paths;
  std::vector<std::filesystem::path> inputs;
  std::vector<std::string> unreadable;  // names of the sources FFmpeg could not read
};
ExportSources open_export_sources(const DocumentState& document, const MediaState& media,
                                  const core::Sequence& sequence, const core::MediaBin& media_bin);
// Gives each source open in `pool` the frame index the import made of its file, so
// that a time names the picture the preview shows: a frame step rounded to the
// stream's time base drifts off the real timestamps. Run on the export's thread: an
// index the cache lost is scanned again from the whole file.
void index_export_sources(video::SourcePool& pool, const std::map<std::string, std::filesystem::path>& media_paths);

// The job that writes `sequence` in `target` to `output`.
encode::ExportJob export_job_for(const CaptionState& captions, const MediaState& media, const core::Sequence& sequence,
                                 const core::MediaBin& media_bin, const core::ExportTarget& target,
                                 std::filesystem::path output, ExportSources sources);

// False when the thread could not be created; the editor stays idle then.
bool start_export_thread(JobState& jobs, encode::ExportJob job, std::filesystem::path output);

}  // namespace quarn::ui
