/*
 * Turns one frame's pointer report into timeline events, with view.drag carrying a gesture from
 * its first frame to its last. A drag start picks one gesture from what lies under the press, the
 * following frames combine it with the current pointer into events, and the stop sets it back to
 * Idle. The band and keyframe gestures get first refusal of a press in the lanes, and take the
 * drag frames that no branch here handles. The sequence is only read; edits leave as events.
 */
#include "pointer.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "quarn/core/edit/move.hpp"
#include "quarn/ui/timeline/interaction.hpp"
#include "quarn/ui/timeline/snapping.hpp"
#include "timeline/rect_hit.hpp"

namespace quarn::ui {

namespace {

namespace ev = timeline_event;
namespace dr = timeline_drag;

// The first match in list order wins. The result points into hits.clips, so it must not outlive
// that list.
const ClipHit* clip_hit_at(const TimelineHits& hits, ImVec2 p) {
  for (const ClipHit& h : hits.clips) {
    if (rect_contains(h.rect, p)) return &h;
  }
  return nullptr;
}

// A fifth of the clip's width at each end, capped at 6 px, so that a narrow clip keeps a middle to
// move it by: 20 px wide gives 4 px zones and 12 px between them. set_timeline_cursor repeats this
// formula, and the two must change together.
float trim_zone(const ClipHit& h) { return std::min((h.rect.max.x - h.rect.min.x) * 0.2f, 6.0f); }

// Moves and trims pass the dragged clip's id as excluded; a bin drop has no clip on the timeline
// yet and passes nullopt.
core::Time snap_standard(const PointerContext& c, core::Time t, std::optional<std::string_view> excluded) {
  return snap_time_to_candidates(*c.input.view, t, SnapCandidates{c.seq, c.input.playhead, excluded});
}

// The kind of the track holding the clip, else of the origin lane, else video.
core::TrackKind move_kind(const core::Sequence* seq, std::string_view clip_id, std::size_t origin_track) {
  if (seq == nullptr) return core::TrackKind::Video;
  if (auto found = find_clip_by_id(seq->tracks, clip_id)) return found->first->kind;
  if (origin_track < seq->tracks.size()) return seq->tracks[origin_track].kind;
  return core::TrackKind::Video;
}

// The tests run in order of priority, and the first that fits decides the gesture for the whole
// drag. Except for a missing press position, each way out leaves a definite state in view.drag, so
// an earlier gesture cannot carry on.
void drag_start(const PointerContext& c, const PointerFrame& f, std::vector<TimelineEvent>& events) {
  TimelineViewState& view = *c.input.view;
  if (!f.primary_down) {
    view.drag = dr::Idle{};
    return;
  }
  // The place of the press decides, not the current position: by now the pointer may have left a
  // trim zone that is at most 6 px wide.
  const std::optional<ImVec2> press = f.press_origin ? f.press_origin : f.drag_pointer;
  if (!press) return;
  const ImVec2 p = *press;
  const bool alt = f.mods.alt;
  // Bands and keyframes lie over clips, so they must be asked before the clip test, which would
  // otherwise take the press as a move or trim.
  if (p.x >= c.g.lanes_left && p.y > c.g.lanes_top && band_drag_start(c, f, p, events)) return;
  if (p.x < c.g.lanes_left) {
    view.drag = dr::Idle{};
    return;
  }
  if (p.y <= c.g.lanes_top) {
    view.drag = dr::Scrub{};
    return;
  }
  const ClipHit* hit = clip_hit_at(c.hits, p);
  if (hit == nullptr) {
    dr::BoxSelect box{.origin = p};
    // With Shift the selection is copied once, at the start. Each drag frame builds its list from
    // this base again, so clips the box has left drop out while the base stays.
    if (f.mods.shift) box.base_ids.assign(c.input.selection.clip_ids.begin(), c.input.selection.clip_ids.end());
    view.drag = std::move(box);
    return;
  }
  // Idle makes the remaining frames of this drag do nothing, so a clip on a locked track is
  // neither moved nor trimmed.
  if (c.seq != nullptr && hit->track_index < c.seq->tracks.size() && c.seq->tracks[hit->track_index].locked) {
    view.drag = dr::Idle{};
    return;
  }
  const float zw = trim_zone(*hit);
  if (p.x <= hit->rect.min.x + zw || p.x >= hit->rect.max.x - zw) {
    view.drag = dr::Trim{hit->clip_id, hit->start, hit->end, p.x <= hit->rect.min.x + zw, alt};
    return;
  }
  dr::Move move{.clip_id = hit->clip_id};
  // Grabbing a selected clip takes the whole selection along. Grabbing another one leaves clip_ids
  // empty and asks for that clip to be selected instead.
  if (c.input.selection.clip_ids.contains(hit->clip_id)) {
    move.clip_ids.assign(c.input.selection.clip_ids.begin(), c.input.selection.clip_ids.end());
  } else {
    events.push_back(ev::SelectClip{hit->clip_id, false, alt});
  }
  // Keeps the clip under the same point of the pointer: a press at 5.0 s on a clip starting at 3.0
  // s stores 2.0 s, so a pointer at 7.5 s later asks for a start of 5.5 s, before snapping.
  move.grab_offset = c.g.time_at(p.x) - hit->start;
  // Computed once from the positions at the press; dragging then uses it as the lowest start for
  // the grabbed clip.
  move.floor = group_move_floor(c.input.project, c.input.sequence_index, hit->clip_id, move.clip_ids, alt);
  move.origin_track = hit->track_index;
  move.ignore_links = alt;
  view.drag = std::move(move);
}

void dragging(const PointerContext& c, const PointerFrame& f, ImVec2 ptr, std::vector<TimelineEvent>& events) {
  TimelineViewState& view = *c.input.view;
  const core::Time t = c.g.time_at(ptr.x);
  if (std::holds_alternative<dr::Scrub>(view.drag)) {
    events.push_back(ev::Seek{t});
  } else if (const auto* m = std::get_if<dr::Move>(&view.drag)) {
    core::Time s = snap_standard(c, t - m->grab_offset, m->clip_id);
    // The floor comes after snapping, so that a snap candidate below it cannot pull the group
    // under the limit.
    s = std::max(s, m->floor);
    std::size_t lane = m->origin_track;
    if (c.seq != nullptr) {
      // Adding scroll_y after removing lanes_top gives the distance from the top of the first
      // lane, whatever the scroll. Without a sequence the origin lane stands.
      lane = drag_target_track(c.seq->tracks, move_kind(c.seq, m->clip_id, m->origin_track),
                               ptr.y - c.g.lanes_top + c.g.scroll_y, c.g.pitch());
    }
    events.push_back(ev::MoveClips{m->clip_id, m->clip_ids, s, lane, m->ignore_links});
  } else if (const auto* b = std::get_if<dr::BoxSelect>(&view.drag)) {
    const PaintRect box{{std::min(b->origin.x, ptr.x), std::min(b->origin.y, ptr.y)},
                        {std::max(b->origin.x, ptr.x), std::max(b->origin.y, ptr.y)}};
    const std::set<std::string> base(b->base_ids.begin(), b->base_ids.end());
    // Starting from base_ids keeps those clips even when the box does not touch them.
    std::vector<std::string> ids = b->base_ids;
    for (const ClipHit& h : c.hits.clips) {
      if (box_select_filter(box, base, h)) ids.push_back(h.clip_id);
    }
    events.push_back(ev::SelectClips{std::move(ids), f.mods.alt});
  } else if (const auto* tr = std::get_if<dr::Trim>(&view.drag)) {
    core::Time s = snap_standard(c, t, tr->clip_id);
    // A pointer left of time zero gives a negative time; the trim stops at zero.
    if (s <= core::Time::ZERO) s = core::Time::ZERO;
    events.push_back(ev::TrimClip{tr->clip_id, s, tr->start_edge, tr->ignore_links});
  } else if (!std::holds_alternative<dr::Idle>(view.drag)) {
    band_dragging(c, f, ptr, events);
  }
}

// Uses the same regions as drag_start: headers, ruler, clips, then empty lane. A click on the
// header side that hits no header sends nothing.
void click(const PointerContext& c, const PointerFrame& f, std::vector<TimelineEvent>& events) {
  if (!f.hover) return;
  const ImVec2 p = *f.hover;
  if (p.x < c.g.lanes_left) {
    for (const HeaderHit& h : c.hits.headers) {
      if (rect_contains(h.rect, p)) {
        events.push_back(ev::SetActiveTrack{h.track_id});
        return;
      }
    }
    return;
  }
  if (p.y <= c.g.lanes_top) {
    events.push_back(ev::Seek{c.g.time_at(p.x)});
    return;
  }
  if (const ClipHit* hit = clip_hit_at(c.hits, p)) {
    if (c.seq != nullptr && hit->track_index < c.seq->tracks.size()) {
      events.push_back(ev::SetActiveTrack{c.seq->tracks[hit->track_index].id});
    }
    // Shift, Ctrl and Super all count as the additive modifier here, while Alt is passed on
    // separately.
    events.push_back(ev::SelectClip{hit->clip_id, f.mods.shift || f.mods.ctrl || f.mods.super, f.mods.alt});
    return;
  }
  // Reached for any click on an empty part of the lanes, whatever modifiers are held.
  events.push_back(ev::ClearSelection{});
}

void keyframe_menu(const PointerContext& c, const PointerFrame& f, std::vector<TimelineEvent>& events) {
  if (!f.secondary_click) return;
  TimelineViewState& view = *c.input.view;
  if (const KeyframeHit* hit = f.hover ? keyframe_hit_near(c.hits, *f.hover) : nullptr) {
    // The target is stored by value because the hit belongs to this frame's records, while the
    // menu's target stays in the view. A secondary click elsewhere clears it.
    view.keyframe_menu = KeyframeMenuTarget{hit->clip_id, hit->time, hit->property};
    events.push_back(ev::OpenKeyframeMenu{*view.keyframe_menu});
  } else {
    view.keyframe_menu.reset();
  }
}

}  // namespace

const KeyframeHit* keyframe_hit_near(const TimelineHits& hits, ImVec2 p) {
  for (const KeyframeHit& k : hits.keyframes) {
    const float dx = k.centre.x - p.x, dy = k.centre.y - p.y;
    // Compares squares with 8 * 8, which spares the root: offsets of 6 and 5 give 61 and hit, 6
    // and 6 give 72 and miss. A nearer keyframe later in the list does not displace the first one.
    if (dx * dx + dy * dy <= 64.0f) return &k;
  }
  return nullptr;
}

std::optional<core::Interpolation> keyframe_interpolation(const core::Sequence* seq, const KeyframeMenuTarget& t) {
  if (seq == nullptr) return std::nullopt;
  const auto found = find_clip_by_id(seq->tracks, t.clip_id);
  if (!found) return std::nullopt;
  const core::Clip& clip = *found->second;
  auto look = [&](const auto& anim) -> std::optional<core::Interpolation> {
    if (const auto* keys = anim.keyframes()) {
      for (const auto& k : *keys) {
        // Numerator and denominator are compared as stored, so 1/2 would not match 2/4; the target
        // has to carry the keyframe's own time. A property without keyframes gives nullopt.
        if (k.time.num == t.time.num && k.time.den == t.time.den) return k.interpolation;
      }
    }
    return std::nullopt;
  };
  switch (t.property) {
    case KeyframeProperty::Gain: return look(clip.gain);
    case KeyframeProperty::Crop: return look(clip.crop);
    case KeyframeProperty::Transform: break;
  }
  return look(clip.transform);
}

// The order matters: a start comes before the drag step, so a frame reporting both already sends
// its first event, and the stop comes last, so the gesture is still there for a final step.
void timeline_pointer(const PointerContext& c, const PointerFrame& f, std::vector<TimelineEvent>& events) {
  if (f.response.drag_started) drag_start(c, f, events);
  if (f.response.dragged && f.primary_down && f.drag_pointer) dragging(c, f, *f.drag_pointer, events);
  if (f.response.drag_stopped) c.input.view->drag = dr::Idle{};
  if (f.click) click(c, f, events);
  keyframe_menu(c, f, events);
  if (f.dropped_item) {
    // drag_pointer exists only while the button is down, so a drop on release falls back to the
    // hover position, then to the left edge.
    const float x = f.drag_pointer ? f.drag_pointer->x : f.hover ? f.hover->x : c.g.left();
    events.push_back(ev::DropBinItem{*f.dropped_item, snap_standard(c, c.g.time_at(x), std::nullopt)});
  }
}

}  // namespace quarn::ui
