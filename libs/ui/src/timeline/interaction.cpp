/*
 * Answers three questions for dragging and selecting on the timeline: how far left a group of
 * clips may go, which track a dragged clip belongs to, and whether a clip is newly caught by a
 * selection box. The functions only read their arguments, so they can be asked again on each
 * pointer move.
 */
#include "quarn/ui/timeline/interaction.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/move.hpp"

namespace quarn::ui {

// The result is the earliest start the grabbed clip may take without pushing the group's first
// clip below zero: grabbed at 8 s with the earliest at 3 s gives 5 s. An unknown sequence or clip
// gives zero.
core::Time group_move_floor(const core::Project& project, std::size_t sequence_index, std::string_view clip_id,
                            std::span<const std::string> clip_ids, bool ignore_links) {
  if (sequence_index >= project.sequences.size()) return core::Time::ZERO;
  const core::Sequence& seq = project.sequences[sequence_index];
  const auto grabbed = find_clip_by_id(seq.tracks, clip_id);
  if (!grabbed) return core::Time::ZERO;
  const std::vector<std::string> group = core::group_move_ids(seq, clip_id, clip_ids, ignore_links);
  core::Time earliest = grabbed->second->timeline_start;
  for (const std::string& id : group) {
    if (const auto found = find_clip_by_id(seq.tracks, id))
      earliest = std::min(earliest, found->second->timeline_start);
  }
  return grabbed->second->timeline_start - earliest;
}

// Expects video on even rows and audio on odd ones. A result equal to tracks.size() means that no
// existing track fits.
std::size_t drag_target_track(std::span<const core::Track> tracks, core::TrackKind kind, float y, float pitch) {
  const std::size_t bit = kind == core::TrackKind::Video ? 0 : 1;
  const double row = std::floor(static_cast<double>(y) / static_cast<double>(pitch));
  // Written as a negation so that NaN is caught here together with rows above the first.
  if (!(row >= 0.0)) {
    return bit < tracks.size() && tracks[bit].kind == kind ? bit : 0;
  }
  // Tested while still a double, before a huge row could overflow the integer cast.
  if (row >= static_cast<double>(tracks.size()) + 2.0) return tracks.size();
  // Clears the lowest bit and sets the kind's own: row 3 becomes 2 for video, and row 2 becomes 3
  // for audio.
  const std::size_t candidate = (static_cast<std::size_t>(row) & ~std::size_t{1}) | bit;
  return candidate < tracks.size() && tracks[candidate].kind == kind ? candidate : tracks.size();
}

bool box_select_filter(PaintRect box, const std::set<std::string>& base, const ClipHit& hit) {
  const bool touches = box.min.x <= hit.rect.max.x && box.min.y <= hit.rect.max.y && hit.rect.min.x <= box.max.x &&
                       hit.rect.min.y <= box.max.y;
  // Touching edges count as a hit. Clips already in the base selection are not reported.
  return touches && (base.empty() || !base.contains(hit.clip_id));
}

}  // namespace quarn::ui
