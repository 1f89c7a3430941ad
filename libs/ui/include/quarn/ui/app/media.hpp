#pragma once
// Importing media files into the open project: which paths are media, import and
// reload batches, the ingest worker's probe job and the results' placement.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/platform/desktop/file_dialogs.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/ingest_records.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
class FilmstripTextures;
class LogoTextures;
struct MediaState;
struct JobState;

struct ImportError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// By the last extension, ASCII case folded; none for everything that is not media.
[[nodiscard]] std::optional<core::MediaKind> media_kind_for_path(const std::filesystem::path& path);
// Files kept as given, folders walked; sorted in path order without repeats.
[[nodiscard]] std::vector<std::filesystem::path> expand_import_paths(const std::vector<std::filesystem::path>& paths);
// Depth 10 at most, hidden names skipped, each folder once by its canonical path.
void walk_import_folder(const std::filesystem::path& folder, std::uint32_t depth,
                        std::set<std::filesystem::path>& visited, std::vector<std::filesystem::path>& out);
// The canonical path, or the path unchanged when the system cannot give one.
[[nodiscard]] std::filesystem::path canonical_or_same(const std::filesystem::path& path);

// The media id for a new file: the stem, then "{stem}-{six hex}" of the path's
// 24-bit FNV-1a suffix, then that and "-2", "-3", ...
template <typename Taken>
[[nodiscard]] std::string allocate_media_id(const std::filesystem::path& canonical, Taken&& taken);

// Sends one request per media file; 0 when no path yields one.
[[nodiscard]] std::expected<std::uint64_t, ImportError> start_import_batch(
    core::EditorState& edit, MediaState& media, JobState& jobs, const std::vector<std::filesystem::path>& paths,
    ImportPlacement placement);
// One file or folder appended to the active sequence; "Not a supported media file:
// {}" when it yields no file.
[[nodiscard]] std::expected<void, ImportError> import_media_path(core::EditorState& edit, MediaState& media,
                                                                 JobState& jobs, const std::string& path);
void import_media_dialog(core::EditorState& edit, MediaState& media, JobState& jobs);
// The filters of every media dialog: "All supported media", "Video and audio", "Images".
[[nodiscard]] std::vector<platform::FileFilter> media_file_dialog();
// Why a drop imported nothing.
[[nodiscard]] std::string drop_status_text(const std::vector<std::filesystem::path>& paths);
// A reload batch for sources of the open project. Stills are left out of it: their
// strips are opened, or rebuilt, at once.
void queue_media_for_ingest(core::EditorState& edit, MediaState& media, JobState& jobs,
                            const std::vector<std::pair<std::string, std::string>>& items);
// Points the item at the new file (one undo step) and answers the canonical path.
[[nodiscard]] std::string relink_media_item(core::EditorState& edit, MediaState& media, const std::string& media_id,
                                            const std::string& new_path);
void finish_import_batch(Editor& app, std::uint64_t batch);
// Before another project becomes current: the open batches and pending ids go, and
// whatever the worker still answers for them is ignored.
void forget_ingest_batches(JobState& jobs);
// The name shown for a media item.
[[nodiscard]] std::string media_display_name(const core::MediaItem& item);
// The file name of a stored path, written on this system or on Windows; empty when
// it names none.
[[nodiscard]] std::string stored_file_name(std::string_view stored_path);

// Starts the worker on the first send; "ingest worker is not running" when it has gone.
[[nodiscard]] std::expected<void, ImportError> send_to_ingest_worker(JobState& jobs, std::uint64_t batch,
                                                                     std::vector<IngestRequest> requests);
// The body of the "quarn-ingest" thread.
void run_ingest_worker(log::Receiver<IngestRequest> requests, log::Sender<IngestResult> results, IngestProbe probe);
[[nodiscard]] ProbeOutcome probe_media_job(const IngestRequest& request);
// Once per frame: applies every result waiting; a vanished worker fails what it owed.
void poll_ingest_channel(Editor& app);
void apply_ingest_result(Editor& app, IngestResult result);
// Opens the source's strip into the filmstrip cache, or deletes what fails to open and
// starts a filmstrip thread for the id unless one is already running.
void start_filmstrip(JobState& jobs, MediaState& media, const std::string& media_id,
                     const std::filesystem::path& source, bool still);
// Places the item from `start`; answers the end of what it placed.
core::Time place_media_on_lanes(core::Sequence& seq, const core::MediaItem& item, core::Time start, float new_lane_gain,
                                std::vector<std::string>& clip_ids);
// The Media Bin pane's body; the dialogs of its Import button and its relinking. The
// logo and the tiles' filmstrips come from the textures (none without a GPU).
void media_bin_pane(Editor& app, LogoTextures* logos, FilmstripTextures* filmstrips);
void media_bin_pane(Editor& app, platform::FileDialogs& dialogs, LogoTextures* logos, FilmstripTextures* filmstrips);
// The item at `at` (else the playhead) on the active sequence, one undo step.
void place_bin_item_on_timeline(core::EditorState& edit, const std::string& media_id, std::optional<core::Time> at);

template <typename Taken>
std::string allocate_media_id(const std::filesystem::path& canonical, Taken&& taken) {
  std::string stem = canonical.stem().string();
  if (stem.empty() || !platform::is_valid_utf8(stem)) stem = "source";
  if (!taken(stem)) return stem;
  static constexpr char kHex[] = "0123456789abcdef";
  const auto low = static_cast<std::uint32_t>(platform::fnv1a64(canonical.native()) & 0xffffffu);
  std::string second = stem + "-";
  for (int shift = 20; shift >= 0; shift -= 4) second.push_back(kHex[(low >> shift) & 0xfu]);
  if (!taken(second)) return second;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = second + "-" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace quarn::ui
