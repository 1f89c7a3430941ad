/*
 * Turns a sequence's text overlays into title clips on video tracks, and cuts a marked span of a
 * sequence into a new vertical one. For the second job, create_short_from_in_out checks the marks,
 * picks a free number, has make_short_from_range copy and cut the tracks, and refits the picture
 * clips to the tall frame. Only the finished sequence is put in a copy of the project and
 * committed; the editor state is then pointed at it.
 */
#include "quarn/core/edit/shorts.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "clip_order.hpp"
#include "quarn/core/edit.hpp"
#include "quarn/core/value/contract.hpp"

namespace quarn::core {

// The list is moved out and cleared first, so a second call finds no overlays and adds nothing.
// The track is chosen anew for each overlay, because the clips already placed take up room.
void migrate_legacy_overlays(Sequence& seq) {
  std::vector<TextOverlay> overlays = std::move(seq.overlays);
  seq.overlays.clear();
  for (const TextOverlay& o : overlays) {
    const std::size_t track = video_track_for_span(seq, std::nullopt, o.time_range.start, o.time_range.duration);
    Clip clip = Clip::generated(o.id, TitleContent{Title::from_overlay(o), o.time_range.duration}, o.time_range.start);
    clip.transform = o.transform;
    clip.effects = o.effects;
    clip.gain = Animatable<float>::constant(1.0f);
    clip.crop = Animatable<Rect>::constant(Rect{});
    clip.link_id.reset();
    clip.fade_in = Time::create(1, 200);
    clip.fade_out = Time::create(1, 200);
    if (track >= seq.tracks.size()) contract_violation("video_track_for_span answers a track of the sequence");
    auto& clips = seq.tracks[track].clips.mut();
    clips.push_back(std::move(clip));
    sort_by_start(clips);
  }
}

Sequence make_short_from_range(const Sequence& source, TimeRange span, std::string id, std::string name,
                               RenderTarget target) {
  Sequence out = Sequence::create(std::move(id), std::move(name), target);
  out.master_effects = source.master_effects;
  const Time a = span.start;
  const Time b = span.end();
  for (const Track& track : source.tracks) {
    // Everything of the track but its clips (cut to the span below) and its lock.
    Track copy = track;
    copy.clips = {};
    copy.locked = false;
    auto& kept = copy.clips.mut();
    for (const Clip& clip : track.clips) {
      const Time start = clip.timeline_start;
      const Time end = clip.timeline_end();
      if (end <= a || b <= start) continue;
      // Amounts to cut from each side, zero where the clip lies within the span. For a span of 10
      // to 20, a clip at 8 to 15 has head 2 and tail 0 and lands at 0; one at 18 to 25 has head 0
      // and tail 5 and lands at 8.
      const Time head = a < start ? Time::ZERO : a - start;
      const Time tail = end < b ? Time::ZERO : end - b;
      Clip c = clip;
      // A clip that cannot take either cut is left out of the result rather than kept at a wrong
      // length.
      if (!can_move_start_by(c, head)) continue;
      move_start_by(c, head);
      if (!can_move_end_by(c, -tail)) continue;
      move_end_by(c, -tail);
      c.timeline_start -= a;
      kept.push_back(std::move(c));
    }
    out.tracks.push_back(std::move(copy));
  }
  out.reseed_next_id();
  return out;
}

std::size_t next_short_number(const Project& project) {
  for (std::size_t n = 1;; ++n) {
    const std::string id = fmt::format("short{}", n);
    const bool taken =
        std::any_of(project.sequences.begin(), project.sequences.end(), [&](const Sequence& s) { return s.id == id; });
    if (!taken) return n;
  }
}

void create_short_from_in_out(EditorState& state) {
  if (!state.in_point || !state.out_point || !(*state.in_point < *state.out_point)) {
    state.status_line = "Set in and out points first (I / O)";
    return;
  }
  const TimeRange span = TimeRange::create(*state.in_point, *state.out_point - *state.in_point);
  // The sequence count names the Short unless a sequence already has that id.
  const std::size_t n = next_short_number(state.project());
  RenderTarget target = state.sequence().target;
  target.resolution = Resolution{1080, 1920};
  Sequence short_seq =
      make_short_from_range(state.sequence(), span, fmt::format("short{}", n), fmt::format("Short {}", n), target);

  const float frame = 1080.0f / 1920.0f;
  for (Track& track : short_seq.tracks) {
    if (track.kind != TrackKind::Video || track.locked) continue;
    for (Clip& clip : track.clips.mut()) {
      if (clip.is_generated()) continue;
      const FitPlacement fit = fit_to_frame(frame, source_aspect(state, clip));
      // The fit replaces scale and position, while the other transform values are held at what
      // they are at time zero. Keyframes of transform and crop do not survive.
      Transform t = clip.transform.value_at(Time::ZERO);
      t.scale = fit.scale;
      t.position = fit.position;
      clip.crop = Animatable<Rect>::constant(fit.crop);
      clip.transform = Animatable<Transform>::constant(t);
    }
  }

  Project copy = state.history.current();
  copy.sequences.push_back(std::move(short_seq));
  // Taken from the copy before it is moved away; it becomes the active sequence once the commit is
  // done.
  const std::size_t index = copy.sequences.size() - 1;
  commit_edit(state, std::move(copy));
  state.active_sequence = index;
  state.selection.clear();
  state.playhead = Time::ZERO;
  state.in_point.reset();
  state.out_point.reset();
  state.sequence_end = end_time(state.sequence());
  if (state.hooks.resync_audio) state.hooks.resync_audio();
  state.status_line = fmt::format("Created Short {} ({:.1f}s, 1080x1920)", n, span.duration.as_secs_f64());
}

}  // namespace quarn::core
