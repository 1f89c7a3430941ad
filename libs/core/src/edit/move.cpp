/*
 * Moves, copies, pastes, duplicates and links clips within a sequence. A group move has two
 * stages: a plan is worked out on a const sequence and refused as a whole if one clip cannot land,
 * then it is applied, with missing lanes added first. Moves carry linked clips along unless the
 * caller asks for the listed clips alone. Copies get new clip and link ids, so a pasted group is
 * linked within itself and not to its source. Code that changes clip starts or adds clips sorts
 * the list by start again.
 */
#include "quarn/core/edit/move.hpp"

#include <algorithm>
#include <cstdint>

#include "clip_order.hpp"
#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/track_queries.hpp"
#include "quarn/core/value/contract.hpp"

namespace quarn::core {

namespace {

IdSet id_set(std::span<const std::string> ids) { return IdSet(ids.begin(), ids.end()); }

// The first track of the kind, or a new lane's.
std::size_t track_of_kind(Sequence& seq, TrackKind kind) {
  for (std::size_t i = 0; i < seq.tracks.size(); ++i) {
    if (seq.tracks[i].kind == kind) return i;
  }
  return track_in_lane(append_lane(seq), kind);
}

}  // namespace

// Lists the clips that move together without repeats: the anchor, then the selection, then clips
// sharing a link with one of them. With alone set the links are ignored.
std::vector<std::string> group_move_ids(const Sequence& seq, std::optional<std::string_view> anchor,
                                        std::span<const std::string> selected, bool alone) {
  std::vector<std::string> ids;
  IdSet seen;
  auto add = [&](std::string_view id) {
    if (seen.emplace(id).second) ids.emplace_back(id);
  };
  if (anchor) add(*anchor);
  for (const std::string& id : selected) add(id);
  if (alone) return ids;
  IdSet links;
  // The links are gathered before clips are added below, and a clip carries at most one link, so a
  // single pass over the tracks finds every partner.
  collect_link_ids_of_clips(seq.tracks, seen, links);
  if (links.empty()) return ids;
  for (const Track& track : seq.tracks) {
    for (const Clip& clip : track.clips) {
      if (clip.link_id && links.contains(*clip.link_id)) add(clip.id);
    }
  }
  return ids;
}

std::optional<std::vector<PlannedMove>> plan_group_move(const Sequence& seq, std::string_view anchor,
                                                        std::span<const std::string> selected, std::size_t target_track,
                                                        Time new_anchor_start, bool alone) {
  const std::vector<std::string> ids = group_move_ids(seq, anchor, selected, alone);
  struct Located {
    std::size_t track;
    const Clip* clip;
  };
  // Keys are views into the clip ids and the values point at the clips, which holds only while the
  // sequence stays unchanged, as it does during planning.
  std::unordered_map<std::string_view, Located> index;
  const IdSet moving = id_set(ids);
  for (std::size_t t = 0; t < seq.tracks.size(); ++t) {
    for (const Clip& clip : seq.tracks[t].clips) {
      if (moving.contains(clip.id)) index.emplace(clip.id, Located{t, &clip});
    }
  }
  const auto a = index.find(anchor);
  if (a == index.end()) return std::nullopt;
  const std::size_t count = seq.tracks.size();
  // A target at or past the end is allowed and stands for a lane still to be made; an existing one
  // must be unlocked and of the anchor's kind.
  if (target_track < count) {
    const Track& target = seq.tracks[target_track];
    if (target.locked || target.kind != seq.tracks[a->second.track].kind) return std::nullopt;
  }
  const Time delta = new_anchor_start - a->second.clip->timeline_start;
  // Clamping to count keeps the drop at most just past the last lane. With four tracks and the
  // anchor on track 0, a target of 9 becomes 4, which is lane 2, so the whole group shifts by 2.
  // The values are signed because a move towards lane 0 gives a negative shift.
  const auto lane_shift = static_cast<std::int64_t>(lane_of_track(std::min(target_track, count))) -
                          static_cast<std::int64_t>(lane_of_track(a->second.track));

  std::vector<PlannedMove> plan;
  plan.reserve(ids.size());
  for (const std::string& id : ids) {
    const auto found = index.find(id);
    if (found == index.end()) return std::nullopt;
    const Track& from = seq.tracks[found->second.track];
    if (from.locked) return std::nullopt;
    const Time start = found->second.clip->timeline_start + delta;
    const std::int64_t lane = static_cast<std::int64_t>(lane_of_track(found->second.track)) + lane_shift;
    // One clip pushed before time zero or above lane 0 refuses the whole group, so the clips'
    // relative places are never squeezed.
    if (start < Time::ZERO || lane < 0) return std::nullopt;
    plan.push_back(PlannedMove{id, static_cast<std::size_t>(lane), start, from.kind});
  }
  for (const PlannedMove& m : plan) {
    const std::size_t dest = track_in_lane(m.lane, m.kind);
    // A destination past the present tracks will be a new, empty track, so nothing there can
    // collide.
    if (dest >= count) continue;
    const Track& track = seq.tracks[dest];
    // A track of the other kind at that place (a list not in pairs) cannot take it.
    if (track.kind != m.kind || track.locked) return std::nullopt;
    const auto located = index.find(m.clip_id);
    if (located == index.end()) contract_violation("plan_group_move planned only clips it located");
    const Time end = m.new_start + located->second.clip->timeline_duration();
    // Only the clips that may reach into the new span: a drag plans a move every frame.
    const auto [first, last] = clips_in_span(track, m.new_start, end);
    for (std::size_t i = first; i < last; ++i) {
      const Clip& other = track.clips[i];
      // Clips in the moving set are not obstacles, since they leave their places in the same step.
      // A clip from 0 to 5 can thus shift to 2 to 7 over its own old span.
      if (other.timeline_start < end && m.new_start < other.timeline_end() && !moving.contains(other.id))
        return std::nullopt;
    }
  }
  return plan;
}

// Adds lanes until the highest planned one exists. Lanes are appended, so the track indices
// already in use stay valid.
void ensure_lanes(Sequence& seq, std::span<const PlannedMove> plan) {
  if (plan.empty()) return;
  std::size_t m = 0;
  for (const PlannedMove& p : plan) m = std::max(m, p.lane);
  while (lane_count(seq) <= m) append_lane(seq);
}

bool move_clips(Sequence& seq, std::string_view anchor, std::span<const std::string> selected, std::size_t target_track,
                Time new_anchor_start, bool alone) {
  // A refused plan returns before the sequence is touched.
  const auto plan = plan_group_move(seq, anchor, selected, target_track, new_anchor_start, alone);
  if (!plan) return false;
  apply_group_move(seq, *plan);
  return true;
}

// Expects a plan made for this sequence in its present state; a clip or lane that does not match
// it is a contract violation. Overlaps and locks are not checked again here.
void apply_group_move(Sequence& seq, std::span<const PlannedMove> plan) {
  ensure_lanes(seq, plan);
  // Sized after ensure_lanes, so that it has an entry for new tracks too.
  std::vector<bool> touched(seq.tracks.size(), false);
  for (const PlannedMove& m : plan) {
    const std::size_t dest = track_in_lane(m.lane, m.kind);
    if (dest >= seq.tracks.size() || seq.tracks[dest].kind != m.kind) {
      contract_violation("ensure_lanes created every lane the move plans to use");
    }
    // Looked up afresh for each move, because earlier moves erase and append clips and so shift
    // the indices.
    const auto at = find_clip(seq, m.clip_id);
    if (!at) contract_violation("plan_group_move located every clip it planned for");
    if (at->track == dest) {
      seq.tracks[dest].clips.mut()[at->index].timeline_start = m.new_start;
    } else {
      std::vector<Clip>& from = seq.tracks[at->track].clips.mut();
      Clip clip = std::move(from[at->index]);
      from.erase(from.begin() + static_cast<std::ptrdiff_t>(at->index));
      clip.timeline_start = m.new_start;
      seq.tracks[dest].clips.mut().push_back(std::move(clip));
    }
    touched[at->track] = true;
    touched[dest] = true;
  }
  // Sorting waits until every clip has its new start, and runs once per changed track instead of
  // once per clip.
  for (std::size_t i = 0; i < touched.size(); ++i) {
    if (touched[i]) sort_by_start(seq.tracks[i].clips.mut());
  }
}

// Entries follow track order and then clip order, not the order of ids; ids that match no clip add
// nothing.
std::vector<ClipboardEntry> copy_clips_by_id(const Sequence& seq, std::span<const std::string> ids) {
  const IdSet wanted = id_set(ids);
  std::vector<ClipboardEntry> entries;
  for (std::size_t t = 0; t < seq.tracks.size(); ++t) {
    for (const Clip& clip : seq.tracks[t].clips) {
      if (wanted.contains(clip.id)) entries.push_back(ClipboardEntry{clip, t, seq.tracks[t].kind});
    }
  }
  return entries;
}

// Gives each old link one new id per map. Two clips linked by l1 both get the same new id, while a
// clip without a link stays without one.
std::optional<std::string> remap_link_id(Sequence& seq, LinkIdMap& map, const std::optional<std::string>& old) {
  if (!old) return std::nullopt;
  if (const auto found = map.find(*old); found != map.end()) return found->second;
  std::string fresh = seq.next_id_with("l");
  map.emplace(*old, fresh);
  return fresh;
}

std::vector<std::string> paste_clips(Sequence& seq, std::span<const ClipboardEntry> entries, Time at) {
  std::vector<std::string> ids;
  if (entries.empty()) return ids;
  // The earliest start over all entries, even those later skipped for a locked track, is the point
  // that lands on at. Starts of 5 and 8 pasted at 20 become 20 and 23.
  Time earliest = entries.front().clip.timeline_start;
  for (const ClipboardEntry& e : entries) earliest = earliest.min(e.clip.timeline_start);
  LinkIdMap links;
  for (const ClipboardEntry& e : entries) {
    std::size_t t = e.track_index;
    // The recorded track may be gone or of another kind by now; then the first track of the right
    // kind is used, or a lane is added.
    if (t >= seq.tracks.size() || seq.tracks[t].kind != e.track_kind) t = track_of_kind(seq, e.track_kind);
    if (seq.tracks[t].locked) continue;
    Clip clip = e.clip;
    clip.id = seq.fresh_clip_id(e.clip.id);
    clip.link_id = remap_link_id(seq, links, e.clip.link_id);
    clip.timeline_start = e.clip.timeline_start - earliest + at;
    ids.push_back(clip.id);
    std::vector<Clip>& clips = seq.tracks[t].clips.mut();
    clips.push_back(std::move(clip));
    sort_by_start(clips);
  }
  return ids;
}

std::vector<std::string> duplicate_clips(Sequence& seq, std::span<const std::string> ids) {
  // Copies are taken first, so that the clips added below are not themselves duplicated.
  const std::vector<ClipboardEntry> entries = copy_clips_by_id(seq, ids);
  std::vector<std::string> out;
  LinkIdMap links;
  for (const ClipboardEntry& e : entries) {
    if (e.track_index >= seq.tracks.size() || seq.tracks[e.track_index].locked) continue;
    Clip clip = e.clip;
    clip.id = seq.fresh_clip_id(e.clip.id);
    clip.link_id = remap_link_id(seq, links, e.clip.link_id);
    // The duplicate starts exactly where its original ends: one from 3 to 7 gets a copy at 7.
    clip.timeline_start = e.clip.timeline_start + e.clip.timeline_duration();
    out.push_back(clip.id);
    std::vector<Clip>& clips = seq.tracks[e.track_index].clips.mut();
    clips.push_back(std::move(clip));
    sort_by_start(clips);
  }
  return out;
}

std::optional<std::string> link_clips(Sequence& seq, std::span<const std::string> ids) {
  const IdSet wanted = id_set(ids);
  // A link needs two clips. The check comes before the id is drawn, so a refusal changes nothing.
  if (count_clips_in_set(seq.tracks, wanted, 0) < 2) return std::nullopt;
  std::string link = seq.next_id_with("l");
  for (Track& track : seq.tracks) {
    const bool holds =
        std::any_of(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return wanted.contains(c.id); });
    // Only tracks holding a wanted clip are opened for writing. An earlier link on a wanted clip
    // is replaced.
    if (!holds) continue;
    for (Clip& c : track.clips.mut()) {
      if (wanted.contains(c.id)) c.link_id = link;
    }
  }
  return link;
}

// Returns how many clips lost a link. Partners that are not in ids keep theirs.
std::size_t unlink_clips(Sequence& seq, std::span<const std::string> ids) {
  const IdSet wanted = id_set(ids);
  std::size_t count = 0;
  for (Track& track : seq.tracks) {
    const bool holds = std::any_of(track.clips.begin(), track.clips.end(),
                                   [&](const Clip& c) { return c.link_id && wanted.contains(c.id); });
    if (!holds) continue;
    for (Clip& c : track.clips.mut()) {
      if (c.link_id && wanted.contains(c.id)) {
        c.link_id.reset();
        ++count;
      }
    }
  }
  return count;
}

}  // namespace quarn::core
