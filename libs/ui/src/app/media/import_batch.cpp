// Import and reload batches: opening them on the UI thread and closing them with
// one status text once their last result is in.
#include <thread>
#include <unordered_map>

#include <fmt/core.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/settings.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/cache.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"

namespace quarn::ui {

namespace fs = std::filesystem;

namespace {

// Puts "; " ahead of a part once the text holds something, so {"a", "b"} gives "a; b" and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

}  // namespace

// Expands the paths, gives each file a request, records the batch and then sends the requests to
// the worker. The value returned is the number of requests, with files already in the bin counted
// too. It is 0 when nothing supported was found, and then no batch number is used up and the
// status line stays as it was.
std::expected<std::uint64_t, ImportError> start_import_batch(core::EditorState& edit, MediaState& media_state,
                                                             JobState& jobs, const std::vector<fs::path>& paths,
                                                             ImportPlacement placement) {
  const std::vector<fs::path> files = expand_import_paths(paths);
  if (files.empty()) return 0;
  auto& ch = jobs.ingest;
  const std::uint64_t batch = ch.next_batch++;
  // This function adds nothing to the bin, so new ids have to be reserved here. Without the set,
  // two files of one batch could be given the same id.
  std::set<std::string> pending = ch.pending_ids;
  // The bin is canonicalised once per batch, not once per file.
  const auto& bin = edit.project().media_bin.items;
  std::unordered_map<std::string, std::string> known;  // canonical path to media id
  known.reserve(bin.size());
  // emplace keeps the first id it meets when two items resolve to the same file.
  for (const auto& [id, item] : bin)
    if (item.origin.is_file()) known.emplace(canonical_or_same(item.file_path).string(), id);
  const auto taken = [&](const std::string& id) {
    return bin.contains(id) || media_state.proxy_sources.contains(id) || pending.contains(id);
  };
  std::vector<IngestRequest> requests;
  requests.reserve(files.size());
  for (const auto& file : files) {
    IngestRequest r;
    // Both sides of the lookup are canonical, so a link or a relative spelling of a file already
    // in the bin still finds its entry.
    r.path = canonical_or_same(file);
    r.batch = batch;
    r.still = media_kind_for_path(r.path) == core::MediaKind::Still;
    if (auto hit = known.find(r.path.string()); hit != known.end()) {
      r.kind = IngestKind::Known;
      r.media_id = hit->second;
      // The worker answers a Known request from this item and does not probe the file again.
      r.known_item = bin.at(hit->second);
    } else {
      r.kind = IngestKind::Import;
      r.media_id = allocate_media_id(r.path, taken);
      pending.insert(r.media_id);
    }
    requests.push_back(std::move(r));
  }
  ImportBatch record;
  // For placement at a time, the running position starts at the requested time. Other kinds keep
  // the default.
  if (placement.kind == ImportPlacement::Kind::AtTime) record.next_time = placement.at;
  record.placement = placement;
  record.remaining = requests.size();
  // The record has to exist before anything is sent: a failed send erases it by number, and
  // finish_import_batch ignores a number it cannot find.
  ch.batches.insert_or_assign(batch, std::move(record));
  ch.pending_ids = std::move(pending);
  // Taken before the requests are moved away, as the vector cannot be counted on afterwards.
  const std::uint64_t count = requests.size();
  if (auto sent = send_to_ingest_worker(jobs, batch, std::move(requests)); !sent) return std::unexpected(sent.error());
  edit.status_line = fmt::format("Importing {} file(s)\u2026", count);
  return count;
}

// A folder works here as well, since the path is expanded first. Finding no supported file is an
// error for this caller, while start_import_batch reports it as a plain 0.
std::expected<void, ImportError> import_media_path(core::EditorState& edit, MediaState& media_state, JobState& jobs,
                                                   const std::string& path) {
  auto started = start_import_batch(edit, media_state, jobs, {fs::path(path)}, ImportPlacement::append());
  if (!started) return std::unexpected(started.error());
  if (*started == 0) return std::unexpected(ImportError{fmt::format("Not a supported media file: {}", path)});
  return {};
}

void import_media_dialog(core::EditorState& edit, MediaState& media, JobState& jobs) {
  auto dialogs = platform::make_subprocess_file_dialogs({});
  auto choice = dialogs->open_file("Import Media", media_file_dialog(), core::settings::settings_last_import_dir());
  // The choice has two layers. A missing outer value means the dialog itself failed and is
  // reported; an empty inner one means no file was picked, and nothing changes.
  if (!choice) {
    edit.status_line = log::report_failure_display("Import failed", choice.error().message());
    return;
  }
  if (!*choice) return;
  const fs::path chosen = **choice;
  // Stored ahead of the import, so the folder is remembered even if the import then fails. A bare
  // file name has no folder to store.
  if (chosen.has_parent_path()) core::settings::set_last_import_dir(chosen.parent_path());
  if (auto imported = import_media_path(edit, media, jobs, chosen.string()); !imported)
    edit.status_line = log::report_failure_display("Import failed", imported.error().message());
}

// Reloads media that already have ids, so no id is allocated or reserved. Each item is a pair of
// media id and path.
void queue_media_for_ingest(core::EditorState& edit, MediaState& media, JobState& jobs,
                            const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<IngestRequest> requests;
  for (const auto& [id, path] : items) {
    // A still has nothing for the worker to reload; its strip is all it needs again.
    if (media_kind_for_path(path) == core::MediaKind::Still) {
      start_filmstrip(jobs, media, id, fs::path(path), true);
      continue;
    }
    requests.push_back(IngestRequest{IngestKind::Reload, std::nullopt, id, fs::path(path), 0, false});
  }
  // A batch without requests would get no result to close it, so none is opened when the list held
  // just stills.
  if (requests.empty()) return;
  auto& ch = jobs.ingest;
  const std::uint64_t batch = ch.next_batch++;
  // The requests were built with batch 0, because a number is drawn only once at least one request
  // is known to exist.
  for (auto& r : requests) r.batch = batch;
  ImportBatch record;
  record.placement = ImportPlacement::bin_only();
  record.remaining = requests.size();
  record.reload = true;
  ch.batches.insert_or_assign(batch, std::move(record));
  if (auto sent = send_to_ingest_worker(jobs, batch, std::move(requests)); !sent)
    edit.status_line = sent.error().message();
}

// Edits a copy of the project and commits it as one change. The id leaves missing_media even if
// the bin has no such item. The canonical path is returned so that the caller can queue the reload
// with it.
std::string relink_media_item(core::EditorState& edit, MediaState& media, const std::string& media_id,
                              const std::string& new_path) {
  const std::string canonical = canonical_or_same(fs::path(new_path)).string();
  core::Project next = edit.project();
  if (auto it = next.media_bin.items.find(media_id); it != next.media_bin.items.end()) {
    it->second.file_path = canonical;
    it->second.absolute_path.reset();
  }
  core::commit_edit(edit, std::move(next));
  media.missing_media.erase(media_id);
  return canonical;
}

// Results still on their way find no record afterwards and finish_import_batch drops them.
// next_batch is not reset, so a late result cannot match a newer batch, and the raised generation
// tells requests sent before this call from later ones.
void forget_ingest_batches(JobState& jobs) {
  auto& ch = jobs.ingest;
  ch.batches.clear();
  ch.pending_ids.clear();
  ++ch.generation;
}

// Expects one call per result of the batch. With three requests, the first two calls take
// remaining to 2 and then 1 and return; the third takes it to 0 and closes the batch.
void finish_import_batch(Editor& app, std::uint64_t batch) {
  auto& batches = app.jobs.ingest.batches;
  auto it = batches.find(batch);
  if (it == batches.end()) return;
  const std::uint64_t before = it->second.remaining;
  // The count is unsigned, so a record already at 0 must not be lowered. It is closed at once
  // instead.
  if (before > 0) --it->second.remaining;
  if (before > 1) return;
  // Moved out first, since erasing the entry destroys the record and the texts below still need
  // it.
  const ImportBatch done = std::move(it->second);
  batches.erase(it);
  ensure_audio_output(app);
  CacheTouchJob touch;
  // Sources that yield no fingerprint are passed over. If none yields one, no touch job is
  // started.
  for (const auto& [id, source] : app.media.proxy_sources)
    if (auto fp = ingest::source_fingerprint(source)) touch.in_use.insert(*fp);
  if (!touch.in_use.empty()) {
    touch.root = core::settings::cache_root();
    start_cache_touch(std::move(touch));
  }
  schedule_cache_reaper(app.jobs, app.media);
  const std::size_t failed = done.failures.size();
  // A reload without failures writes nothing, which leaves a text such as the relink message in
  // place.
  if (done.reload) {
    if (failed > 0)
      app.edit.status_line = fmt::format("{} source(s) could not be reopened: {}", failed, joined(done.failures));
  } else if (failed == 0) {
    app.edit.status_line = fmt::format("Imported {} file(s)", done.imported);
  } else if (done.imported == 0) {
    app.edit.status_line = fmt::format("Import failed for {} file(s): {}", failed, joined(done.failures));
  } else {
    // With three imported and two failed this reads "Imported 3 file(s), 2 failed: " and then the
    // failure texts joined by "; ".
    app.edit.status_line =
        fmt::format("Imported {} file(s), {} failed: {}", done.imported, failed, joined(done.failures));
  }
}

}  // namespace quarn::ui
