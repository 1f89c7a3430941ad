/*
 * Cuts clips at a time, removes clips or spans with or without closing the gap, and trims clip
 * edges. The range deletions are built on split_at: cutting at both borders first leaves pieces
 * that can be removed or shifted whole. Trims go through trim_edge, which works out one shift for
 * the whole link group, checks it for every member, and only then moves anything. Locked tracks
 * are passed over by the splits and deletions, while one locked member refuses a whole trim.
 */
#include "quarn/core/edit/split.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "clip_order.hpp"
#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/track_queries.hpp"

namespace quarn::core {

namespace {

const Time kSplitFade = Time::create(1, 200);

// Distinct ids in order; the edits act on the first clip with each id.
std::vector<std::string> distinct(std::vector<std::string> ids) {
  std::vector<std::string> out;
  IdSet seen;
  for (std::string& id : ids) {
    if (seen.insert(id).second) out.push_back(std::move(id));
  }
  return out;
}

// The cut reaches the source through the nanosecond grid, so at a high speed a half
// can come out a nanosecond past empty; its source end is held at the cut instead.
void close_source_at_cut(Clip& left, Clip& right) {
  if (MediaContent* m = left.media(); m != nullptr && m->src_out < m->src_in) m->src_out = m->src_in;
  if (MediaContent* m = right.media(); m != nullptr && m->src_out < m->src_in) m->src_in = m->src_out;
}

// The ids that trim together: the clip by itself when `alone` is set, otherwise its link group
// with repeats dropped, since a repeated id would be moved twice.
std::vector<std::string> trim_group(const Sequence& seq, std::string_view clip_id, bool alone) {
  if (alone) return {std::string(clip_id)};
  return distinct(link_group_ids(seq, clip_id));
}

}  // namespace

// Returns how many clips were cut. The cuts are collected before any change, at most one per
// track, so inserting a right half never shifts an index that is still to be used.
std::size_t split_at(Sequence& seq, Time t) {
  struct Cut {
    std::size_t track;
    std::size_t index;
  };
  std::vector<Cut> cuts;
  for (std::size_t i = 0; i < seq.tracks.size(); ++i) {
    const Track& track = seq.tracks[i];
    if (track.locked) continue;
    const auto at = clip_index_at(track, t);
    // A clip that starts exactly at `t` stays whole, as its left half would be empty.
    if (at && track.clips[*at].timeline_start < t) cuts.push_back({i, *at});
  }
  if (cuts.empty()) return 0;

  // Link ids first, in the order their groups are met, then one clip id per cut.
  std::vector<std::string> renewed;
  for (const Cut& c : cuts) {
    const auto& link = seq.tracks[c.track].clips[c.index].link_id;
    if (link && std::find(renewed.begin(), renewed.end(), *link) == renewed.end()) renewed.push_back(*link);
  }
  std::unordered_map<std::string, std::string> new_links;
  // One new link id per old one: the right halves of a group are linked to each other and no
  // longer to the left halves, which keep the old id.
  for (const std::string& old : renewed) new_links.emplace(old, seq.next_id_with("l"));
  std::vector<std::pair<std::uint64_t, std::string>> parts;
  for (const Cut& c : cuts) parts.emplace_back(c.track, seq.tracks[c.track].clips[c.index].id);
  auto new_ids = fresh_ids_for_split_parts(std::move(parts), seq);

  std::size_t count = 0;
  for (const Cut& c : cuts) {
    const auto id = new_ids.find(c.track);
    if (id == new_ids.end()) continue;
    std::vector<Clip>& clips = seq.tracks[c.track].clips.mut();
    Clip& left = clips[c.index];
    // Both amounts are read before either half changes. For a clip at 2 to 10 cut at 5, offset is
    // 3 and d is 8: the right half's start moves by 3 and the left half's end by -5.
    const Time offset = t - left.timeline_start;
    const Time d = left.timeline_duration();
    Clip right = left;
    right.id = id->second;
    move_start_by(right, offset);
    right.fade_in = kSplitFade;
    if (left.link_id) {
      if (auto renewed_link = new_links.find(*left.link_id); renewed_link != new_links.end()) {
        right.link_id = renewed_link->second;
      }
    }
    move_end_by(left, offset - d);
    left.fade_out = kSplitFade;
    close_source_at_cut(left, right);
    // `left` refers into this vector, so the insertion comes last; it may move the storage.
    clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(c.index) + 1, std::move(right));
    ++count;
  }
  return count;
}

namespace {

// The clip taken out of an unlocked track, with the index it stood at.
std::optional<std::pair<std::size_t, Clip>> take_clip(Track& track, std::string_view clip_id) {
  if (track.locked) return std::nullopt;
  const auto at = find_clip_on_track(track, clip_id);
  if (!at) return std::nullopt;
  std::vector<Clip>& clips = track.clips.mut();
  Clip removed = std::move(clips[*at]);
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*at));
  return std::pair{*at, std::move(removed)};
}

}  // namespace

std::optional<Clip> lift_clip(Track& track, std::string_view clip_id) {
  auto taken = take_clip(track, clip_id);
  if (!taken) return std::nullopt;
  return std::move(taken->second);
}

// Later clips of this track move left by the removed clip's length, so gaps between them stay.
// With clips at 0 to 4, 4 to 6 and 8 to 9, removing the second puts the third at 6. Other tracks
// are not touched.
std::optional<Clip> ripple_delete_clip(Track& track, std::string_view clip_id) {
  auto taken = take_clip(track, clip_id);
  if (!taken) return std::nullopt;
  auto& [at, removed] = *taken;
  std::vector<Clip>& clips = track.clips.mut();
  const Time d = removed.timeline_duration();
  // After the erase, index `at` holds the clip that followed the removed one.
  for (std::size_t i = at; i < clips.size(); ++i) clips[i].timeline_start -= d;
  return std::move(removed);
}

// Removes the range from every unlocked track and closes the gap. For a range of 2 to 5, a clip at
// 0 to 10 becomes 0 to 2, 2 to 5 and 5 to 10; the middle piece goes and the last one moves to 2.
// The result counts removed pieces, not the clips they came from, and an empty range changes
// nothing.
std::size_t ripple_delete_range(Sequence& seq, TimeRange range) {
  const Time start = range.start;
  const Time end = range.start + range.duration;
  if (!(start < end)) return 0;
  split_at(seq, start);
  split_at(seq, end);
  const Time length = end - start;
  std::size_t count = 0;
  for (Track& track : seq.tracks) {
    if (track.locked) continue;
    auto inside = [&](const Clip& c) { return !(c.timeline_start < start) && !(end < c.timeline_end()); };
    auto after = [&](const Clip& c) { return !(c.timeline_start < end); };
    // Looked up before mut() so that a track with nothing to remove or shift is not opened for
    // writing.
    const bool changes =
        std::any_of(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return inside(c) || after(c); });
    if (!changes) continue;
    std::vector<Clip>& clips = track.clips.mut();
    const auto kept_end = std::remove_if(clips.begin(), clips.end(), inside);
    count += static_cast<std::size_t>(clips.end() - kept_end);
    clips.erase(kept_end, clips.end());
    for (Clip& c : clips) {
      if (after(c)) c.timeline_start -= length;
    }
  }
  return count;
}

std::size_t ripple_delete_ranges(Sequence& seq, std::span<const TimeRange> ranges) {
  struct Span {
    Time start;
    Time end;
  };
  std::vector<Span> spans;
  for (const TimeRange& r : ranges) {
    const Time e = r.start + r.duration;
    if (r.start < e) spans.push_back({r.start, e});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  // Removing one of two overlapping ranges shifts the material the other names, so
  // they are removed as one.
  std::vector<Span> merged;
  for (const Span& s : spans) {
    // Ranges that only touch stay apart: 1 to 4 and 3 to 6 become 1 to 6, but 1 to 3 and 3 to 5
    // are removed one after the other.
    if (!merged.empty() && s.start < merged.back().end) {
      if (merged.back().end < s.end) merged.back().end = s.end;
    } else {
      merged.push_back(s);
    }
  }
  std::size_t count = 0;
  // From last to first, because each removal shifts only what lies after it and the earlier ranges
  // keep their times.
  for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
    count += ripple_delete_range(seq, TimeRange{it->start, it->end - it->start});
  }
  return count;
}

namespace {

enum class Edge { Start, End };

// Whether the clip at `index` of `track` may have that edge moved by `delta`.
bool edge_can_move(const Track& track, std::size_t index, Edge edge, Time delta) {
  const Clip& clip = track.clips[index];
  if (edge == Edge::Start) {
    const Time moved = clip.timeline_start + delta;
    if (moved < Time::ZERO || !can_move_start_by(clip, delta)) return false;
    return index == 0 || moved >= track.clips[index - 1].timeline_end();
  }
  if (!can_move_end_by(clip, delta)) return false;
  return index + 1 >= track.clips.size() || track.clips[index + 1].timeline_start >= clip.timeline_end() + delta;
}

// One edge of the clip and of its trim group moves by one amount, clamped to the room
// every member has; nothing moves unless every member can.
bool trim_edge(Sequence& seq, const MediaBin& bin, std::string_view clip_id, Time target, bool alone, Edge edge) {
  const auto anchor = find_clip(seq, clip_id);
  if (!anchor) return false;
  const std::vector<std::string> group = trim_group(seq, clip_id, alone);
  const Clip& anchor_clip = seq.tracks[anchor->track].clips[anchor->index];
  Time delta = target - (edge == Edge::Start ? anchor_clip.timeline_start : anchor_clip.timeline_end());
  for (const std::string& id : group) {
    if (const auto at = find_clip(seq, id)) {
      if (const auto room = trim_room(seq.tracks[at->track].clips[at->index], bin)) {
        // Head room is a lower bound and tail room an upper one. Moving an end from 10 to 12 asks
        // for 2, but a member with a tail room of 1 brings it down to 1 for the whole group. A
        // clip without a room sets no limit.
        delta = edge == Edge::Start ? delta.max(room->head) : delta.min(room->tail);
      }
    }
  }
  for (const std::string& id : group) {
    const auto at = find_clip(seq, id);
    if (!at) return false;
    const Track& track = seq.tracks[at->track];
    if (track.locked || !edge_can_move(track, at->index, edge, delta)) return false;
  }
  for (const std::string& id : group) {
    // Looked up again for each member, as the sort after a start move may change positions.
    const auto at = find_clip(seq, id);
    std::vector<Clip>& clips = seq.tracks[at->track].clips.mut();
    if (edge == Edge::Start) {
      move_start_by(clips[at->index], delta);
      sort_by_start(clips);
    } else {
      move_end_by(clips[at->index], delta);
    }
  }
  return true;
}

}  // namespace

bool trim_clip_start(Sequence& seq, const MediaBin& bin, std::string_view clip_id, Time new_start, bool alone) {
  return trim_edge(seq, bin, clip_id, new_start, alone, Edge::Start);
}

bool trim_clip_end(Sequence& seq, const MediaBin& bin, std::string_view clip_id, Time new_end, bool alone) {
  return trim_edge(seq, bin, clip_id, new_end, alone, Edge::End);
}

}  // namespace quarn::core
