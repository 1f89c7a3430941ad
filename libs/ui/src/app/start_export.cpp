/*
 * Turns the active sequence into an export running on a worker thread. start_export asks for a
 * file name, settles the container from its extension, opens the media in use and builds a
 * self-contained job. Before the thread starts, it refuses unreadable sources and an output path
 * that the project itself reads. The input list gathered while opening the sources is what that
 * last check relies on. Progress and the cancel flag stay reachable through jobs.export_job, whose
 * presence also blocks a second export.
 */
#include "quarn/ui/app/start_export.hpp"

#include <fmt/core.h>

#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/encode/export_settings.hpp"
#include "quarn/ingest/stretch_job.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/source_index.hpp"

namespace quarn::ui {
namespace {

// The result carries no leading dot; replace_extension adds one where it is missing.
std::string_view extension_of(core::Container c) noexcept {
  switch (c) {
    case core::Container::Mp4: return "mp4";
    case core::Container::Webm: return "webm";
    case core::Container::Gif: return "gif";
    case core::Container::Mov: return "mov";
    case core::Container::Mkv: return "mkv";
  }
  // Reached just for a value outside the listed enumerators, so that the function still returns a
  // usable extension.
  return "mp4";
}

platform::FileFilter filter_of(core::Container c) {
  switch (c) {
    case core::Container::Mp4: return {"MP4 video (*.mp4)", {"mp4"}};
    case core::Container::Webm: return {"WebM video (*.webm)", {"webm"}};
    case core::Container::Gif: return {"GIF animation (*.gif)", {"gif"}};
    case core::Container::Mov: return {"QuickTime movie (*.mov)", {"mov"}};
    case core::Container::Mkv: return {"Matroska video (*.mkv)", {"mkv"}};
  }
  return {};
}

// A cancelled run still arrives as an ExportSummary with its flag set; ExportFailure is for runs
// that returned an error, of which the message text alone is kept.
ExportOutcome to_ui_outcome(const std::expected<encode::ExportOutcome, encode::ExportError>& result,
                            const std::string& output) {
  if (!result) return ExportFailure{result.error().message()};
  const auto& o = *result;
  return ExportSummary{o.frames_written, output, o.realtime_factor, o.cancelled};
}

}  // namespace

// The current container's filter comes first, ahead of the one that accepts every extension.
std::vector<platform::FileFilter> export_filters(core::Container current) {
  return {filter_of(current), {"All supported formats", {"mp4", "webm", "gif", "mov", "mkv"}}};
}

// Opens a decoder for each bin item the sequence uses and collects the files that the export must
// not overwrite.
ExportSources open_export_sources(const DocumentState& document, const MediaState& media,
                                  const core::Sequence& sequence, const core::MediaBin& media_bin) {
  ExportSources out;
  const auto used = core::source_ids_in_use(sequence);
  out.pool = std::make_unique<video::SourcePool>(core::Time::create(1, 1000));
  for (const auto& [id, item] : media_bin.items) {
    if (!used.contains(id)) continue;
    const std::filesystem::path path = item.absolute_path.value_or(item.file_path);
    // Recorded before the open is tried, so a medium that fails to open still counts as an input.
    out.media_paths.emplace(id, path);
    out.inputs.push_back(path);
    auto opened = out.pool->open_keyed(id, path.string());
    // Failures of other kinds are passed over here and do not stop the export.
    // index_export_sources then skips any id for which the pool has no source.
    if (!opened && opened.error().kind == video::VideoError::Kind::Ffmpeg) {
      log::log_failure(fmt::format("Cannot read {}", path.string()), opened.error());
      out.unreadable.push_back(path.has_filename() ? path.filename().string() : path.string());
    }
  }
  // The project file is listed as an input too, which keeps the export from being written over it.
  if (document.project_path) out.inputs.push_back(*document.project_path);
  // Each used medium is paired with each stretch key, and pairs without cache paths are skipped.
  // Two media and three keys give six lookups and at most twelve added paths.
  for (const auto& [id, path] : out.media_paths) {
    for (const auto& [key, buffer] : media.stretched_pcm) {
      if (auto paths = ingest::export_cache_paths(path, key)) {
        out.inputs.push_back(paths->pcm);
        out.inputs.push_back(paths->header);
      }
    }
  }
  return out;
}

// Called from the export thread, so building the indexes does not hold up the interface.
void index_export_sources(video::SourcePool& pool, const std::map<std::string, std::filesystem::path>& media_paths) {
  for (const auto& [id, path] : media_paths) {
    if (pool.source(id) == nullptr) continue;
    auto index = source_frame_index(path);
    if (!index) {
      // The decoder still finds pictures without one, by the stream's frame step.
      log::log_failure(fmt::format("No frame index for {}", path.string()), index.error());
      continue;
    }
    pool.set_frame_index(id, std::move(index->pts_entries));
  }
}

// Consumes sources: its pool, inputs and media paths are moved into the job, so the caller has to
// read sources.unreadable beforehand.
encode::ExportJob export_job_for(const CaptionState& captions, const MediaState& media, const core::Sequence& sequence,
                                 const core::MediaBin& media_bin, const core::ExportTarget& target,
                                 std::filesystem::path output, ExportSources sources) {
  encode::ExportJob job;
  job.request = encode::ExportRequest::create_default();
  job.request.output = std::move(output);
  job.request.temp_dir = core::settings::cache_root();
  job.request.target = target;
  job.request.inputs = std::move(sources.inputs);
  job.request.captions = captions.pages;
  job.pool = std::move(sources.pool);
  job.sequence = sequence;
  job.buffers = sequence_cache_snapshot(media);
  job.media_paths = std::move(sources.media_paths);
  job.media_bin = media_bin;
  // A GIF has no sound, so no stretched sound is prepared for it.
  job.prepare_stretch = target.container != core::Container::Gif;
  return job;
}

// Returns false when the thread cannot be created, and leaves jobs.export_job untouched in that
// case.
bool start_export_thread(JobState& jobs, encode::ExportJob job, std::filesystem::path output) {
  ExportJob running;
  running.output_path = output;
  // The cancel flag and progress have to be taken before the job is moved into owned below.
  running.cancel.flag = job.cancel;
  running.export_progress = job.progress;
  // The thread body must be copyable; the job (with its decoder pool) is not.
  auto owned = std::make_shared<encode::ExportJob>(std::move(job));
  const bool started = log::spawn_named_worker(
      running.worker, "export",
      [owned, output = output.string()]() mutable {
        // Indexing comes first because run_export_job takes the whole job by move. That move also
        // means this body can run just once.
        if (owned->pool) index_export_sources(*owned->pool, owned->media_paths);
        return to_ui_outcome(encode::run_export_job(std::move(*owned)), output);
      },
      woken_on_end());
  if (!started) return false;
  // Stored after a successful spawn, since a filled export_job makes start_export refuse further
  // exports.
  jobs.export_job.emplace(std::move(running));
  return true;
}

// Each early return leaves its reason in the status line, except when the user closes the dialog
// without choosing.
void start_export(Editor& app, platform::FileDialogs& dialogs) {
  if (app.jobs.export_job) {
    app.edit.status_line = "An export is already running";
    return;
  }
  const core::Project& project = app.project();
  const core::Sequence* active = app.active_sequence();
  if (active == nullptr || core::end_time(*active) == core::Time::ZERO) {
    app.edit.status_line = "Nothing to export";
    return;
  }
  // Copied by value, so the export's data does not hang on the project that commit_edit changes
  // further down.
  const core::Sequence sequence = *active;
  const core::MediaBin media_bin = project.media_bin;
  const core::ExportTarget stored = project.settings.export_target;
  std::optional<std::filesystem::path> project_dir;
  if (app.document.project_path) project_dir = app.document.project_path->parent_path();
  const std::filesystem::path start = core::settings::default_export_dir(project_dir);
  std::error_code ec;
  // The error code overload keeps a failed folder creation from throwing; the dialog is opened
  // either way.
  std::filesystem::create_directories(start, ec);
  const std::string proposed = core::settings::default_export_path(app.document.project_path, project.name,
                                                                   sequence.name, extension_of(stored.container));
  auto choice = dialogs.save_file("Export", export_filters(stored.container), start, proposed);
  if (!choice) {
    app.edit.status_line = log::log_failure("Could not open the save dialog", choice.error());
    return;
  }
  // The result has two levels: the outer one reports a dialog that failed, while an empty inner
  // one means no file was chosen.
  if (!*choice) return;
  std::filesystem::path output = **choice;
  if (!platform::is_valid_utf8(output.string())) {
    app.edit.status_line = "That file name cannot be used: it is not valid Unicode. Try a different name or folder.";
    return;
  }
  // Remembered as soon as a name is accepted, even if a later check turns the export down.
  if (output.has_parent_path()) core::settings::set_last_export_dir(output.parent_path());

  core::ExportTarget target = stored;
  const std::string ext = output.extension().string();
  // A recognised extension overrides the stored container. Otherwise the stored one decides the
  // name: with MP4 stored, an unrecognised clip.xyz becomes clip.mp4.
  if (auto container = platform::is_valid_utf8(ext) ? encode::container_from_extension(ext) : std::nullopt) {
    target = encode::with_container(target, *container);
  } else {
    output.replace_extension(extension_of(target.container));
    // The dialog confirmed overwriting the chosen name, not this one.
    if (std::filesystem::exists(output)) {
      app.edit.status_line = fmt::format("{} already exists. Choose it in the dialog to replace it.", output.string());
      return;
    }
  }
  // Committed just when the container choice changed the target. This precedes the source checks,
  // so the new target stays in the project even if the export is then refused.
  if (target != stored) {
    core::Project next = project;
    next.settings.export_target = target;
    core::commit_edit(app.edit, std::move(next));
  }

  ExportSources sources = open_export_sources(app.document, app.media, sequence, media_bin);
  if (!sources.unreadable.empty()) {
    std::string names;
    // Two unreadable files a.mp4 and b.mov are joined as "a.mp4, b.mov", and the message then says
    // "them" instead of "it".
    for (const auto& n : sources.unreadable) names += (names.empty() ? "" : ", ") + n;
    app.edit.status_line = fmt::format("Cannot export: {} could not be read. Relink or replace {} before exporting.",
                                       names, sources.unreadable.size() == 1 ? "it" : "them");
    return;
  }
  encode::ExportJob job =
      export_job_for(app.captions, app.media, sequence, media_bin, target, output, std::move(sources));
  // Checked against the job's list because sources.inputs has already been moved there.
  if (auto clash = encode::output_clashes_with(output, job.request.inputs)) {
    app.edit.status_line =
        fmt::format("Cannot export to {}: the project reads that file. Choose a different name.", output.string());
    return;
  }
  if (!start_export_thread(app.jobs, std::move(job), output)) {
    app.edit.status_line =
        log::report_failure_str("Could not start the export", "the export thread could not be created");
    return;
  }
  app.edit.status_line = fmt::format("Exporting to {}\u2026", output.string());
}

// The dialogs object lives for this call alone, which is enough because save_file hands back its
// answer before returning.
void start_export(Editor& app) {
  auto dialogs = platform::make_subprocess_file_dialogs([] {});
  start_export(app, *dialogs);
}

}  // namespace quarn::ui
