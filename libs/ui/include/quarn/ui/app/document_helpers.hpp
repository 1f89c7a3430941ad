#pragma once
// Small operations on the document and the view state run when a project is made,
// opened or restored, when its session is saved or restored, and by two commands.
// They change only what they are handed; callers commit and report.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/core/document/project.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/timeline/selection.hpp"
#include "quarn/ui/timeline/view_state.hpp"

namespace quarn::ui {

// How a project was last looked at (the sessions folder, one file per project).
struct SessionState {
  std::uint64_t seq_idx = 0;
  core::Time playhead;
  float pixels_per_second = 100.0f;
  float scroll_x = 0.0f;
  float scroll_y = 0.0f;
  float track_height = 72.0f;
  bool show_opacity_bands = false;
  std::vector<std::string> selected_clip_ids;
  std::optional<std::string> active_track_id;
};

// Source pixel width and height by media id, as probed.
using MediaSizes = std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>>;

// Schema 1, the name, no sequences, an empty bin, default settings.
core::Project new_project_document(std::string name);

// Re-resolves every file item: the first candidate location that exists, else the
// first candidate, becomes `file_path`; when no candidate exists at all the stored
// `file_path` and `absolute_path` stay, since they may be the only record of media
// on a drive that is not mounted.
void refresh_media_items(core::MediaBin& bin, const std::optional<std::filesystem::path>& project_dir);

SessionState session_state_from_app(std::uint64_t seq_idx, core::Time playhead, const TimelineViewState& view,
                                    const Selection& selection);
void collect_ids_into_set(const SessionState& session, Selection& selection);

// "m{n}", n from the marker count plus one, the first free; markers stay sorted by time.
std::string add_marker(core::Sequence& seq, core::Time time, std::string name);

// Crops and scales every media clip of unlocked video tracks so its source fills the
// sequence's frame; returns how many clips changed.
std::size_t fit_all_clips_to_sequence(core::Sequence& seq, const MediaSizes& sizes);
// The same, as the Shorts flow names it.
inline std::size_t fill_frame_in_sequence(core::Sequence& seq, const MediaSizes& sizes) {
  return fit_all_clips_to_sequence(seq, sizes);
}

}  // namespace quarn::ui
