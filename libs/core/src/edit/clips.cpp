/*
 * Trims clips at either end, changes their speed, and looks clips up by id or link. Trims work on
 * two time scales: the timeline delta applies to position and generated length, while media in and
 * out points move by that delta times the speed. The can_move checks and the move functions are
 * separate, and the moves test nothing themselves, so a caller asks first. Times inside a clip,
 * such as keyframes and effect ranges, count from its start and have to follow when that start or
 * the speed changes.
 */
#include "quarn/core/edit/clips.hpp"

#include <cmath>

namespace quarn::core {

namespace {

// A timeline delta on the source side: through the speed, on the nanosecond grid
// (also at speed 1, so both sides agree on where the cut lies).
Time scaled_delta(const Clip& clip, Time delta) {
  // At speed 2, a timeline delta of 3 s is 6 s of source.
  return time_from_secs(delta.as_secs_f64() * static_cast<double>(clip.effective_speed()));
}

// The one list of what can carry keyframes in a clip. Trimming the start and changing the speed
// both go through it, so an animated property left out would keep its old key times.
template <class F>
void for_each_animatable(Clip& clip, F&& f) {
  f(clip.gain);
  f(clip.crop);
  f(clip.transform);
  for (Effect& e : clip.effects) {
    for (auto& [name, value] : e.params) f(value);
  }
}

float effective(float s) noexcept {
  // Written as a negated comparison inside a range rule: NaN, infinity, zero and negative speeds
  // all count as 1, and the rest is held between 0.01 and 100, so 250 acts as 100. The result can
  // be divided by.
  if (!std::isfinite(s) || !(s > 0.0f)) return 1.0f;
  return std::fmin(100.0f, std::fmax(0.01f, s));
}

}  // namespace

bool can_move_start_by(const Clip& clip, Time delta) {
  // A positive delta moves the start later and shortens the clip; some length must remain, so a
  // delta equal to the duration is refused. For media the new in point must also be at least zero
  // and stay before the out point.
  if (!(Time::ZERO < clip.timeline_duration() - delta)) return false;
  const MediaContent* m = clip.media();
  if (m == nullptr) return true;
  const Time n = m->src_in + scaled_delta(clip, delta);
  if (n < Time::ZERO) return false;
  return n < m->src_out;
}

void move_start_by(Clip& clip, Time delta) {
  // Taken before the content is changed, so that the speed and the original clip decide the
  // amount.
  const Time source_delta = scaled_delta(clip, delta);
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, MediaContent>) {
          c.src_in += source_delta;
        } else {
          c.length -= delta;
        }
      },
      clip.content);
  clip.timeline_start += delta;
  for_each_animatable(clip, [&](auto& a) { a.rebase(delta); });
  for (Effect& e : clip.effects) {
    // The clip's origin moved by delta, so a range starting 5 s into the clip starts 3 s in after
    // a 2 s trim and keeps its place on the timeline.
    if (e.time_range) e.time_range->start -= delta;
  }
}

bool can_move_end_by(const Clip& clip, Time delta) {
  if (!(Time::ZERO < clip.timeline_duration() + delta)) return false;
  const MediaContent* m = clip.media();
  if (m == nullptr) return true;
  return m->src_in < m->src_out + scaled_delta(clip, delta);
}

// The start of the clip does not move, so keyframes and effect ranges need no shift, unlike in
// move_start_by.
void move_end_by(Clip& clip, Time delta) {
  const Time source_delta = scaled_delta(clip, delta);
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, MediaContent>) {
          c.src_out += source_delta;
        } else {
          c.length += delta;
        }
      },
      clip.content);
}

bool set_speed(Clip& clip, float speed) {
  MediaContent* m = clip.media();
  if (m == nullptr || !std::isfinite(speed)) return false;
  // Must be read before the new speed is stored. The field keeps the value as given, while the
  // rescaling uses effective speeds: going from 100 to 250 changes the field but moves no key.
  const float old_speed = effective(m->speed);
  m->speed = speed;
  const float new_speed = effective(speed);
  if (old_speed == new_speed) return true;
  // Going from speed 1 to 2 gives 0.5, so a key at 4 s moves to 2 s and stays on the same source
  // picture.
  const double ratio = static_cast<double>(old_speed / new_speed);
  auto scale = [ratio](Time t) { return time_from_secs(t.as_secs_f64() * ratio); };
  for_each_animatable(clip, [&](auto& a) {
    if (auto* keys = a.keyframes()) {
      for (auto& k : *keys) k.time = scale(k.time);
    }
  });
  for (Effect& e : clip.effects) {
    if (e.time_range) {
      const Time s = scale(e.time_range->start);
      // Scales the end rather than the length, so it is rounded just as a keyframe at that same
      // time would be.
      const Time end = scale(e.time_range->end());
      e.time_range = TimeRange{s, end - s};
    }
  }
  return true;
}

// Gives the trim limits as timeline deltas, head at or below zero for an in point at or after
// zero. With in point 4 s, out point 6 s, item length 10 s and speed 2, the head is -2 s and the
// tail 2 s. No value means that no limit is known, as for generated clips, freeze frames and
// sources absent from the bin.
std::optional<TrimRoom> trim_room(const Clip& clip, const MediaBin& bin) {
  const MediaContent* m = clip.media();
  if (m == nullptr || m->freeze_frame || bin.items.empty()) return std::nullopt;
  const MediaItem* item = bin.get(m->source_id);
  if (item == nullptr) return std::nullopt;
  const double s = static_cast<double>(effective(m->speed));
  const Time head = -time_from_secs(m->src_in.as_secs_f64() / s);
  // An out point beyond the item's duration leaves no room, not a negative tail.
  const double rest = std::fmax(0.0, (item->duration - m->src_out).as_secs_f64());
  const Time tail = time_from_secs(rest / s);
  return TrimRoom{head, tail};
}

std::optional<std::size_t> find_clip_on_track(const Track& track, std::string_view clip_id) {
  for (std::size_t i = 0; i < track.clips.size(); ++i) {
    if (track.clips[i].id == clip_id) return i;
  }
  return std::nullopt;
}

std::optional<ClipLocation> find_clip(const Sequence& seq, std::string_view clip_id) {
  for (std::size_t t = 0; t < seq.tracks.size(); ++t) {
    if (auto i = find_clip_on_track(seq.tracks[t], clip_id)) return ClipLocation{t, *i};
  }
  return std::nullopt;
}

// The result has at least the given id, even if it is unknown or unlinked, so callers can use it
// without a special case. A linked clip is listed along with its partners, in track order and then
// clip order.
std::vector<std::string> link_group_ids(const Sequence& seq, std::string_view clip_id) {
  const auto at = find_clip(seq, clip_id);
  if (!at) return {std::string(clip_id)};
  const std::optional<std::string>& link = seq.tracks[at->track].clips[at->index].link_id;
  if (!link) return {std::string(clip_id)};
  std::vector<std::string> ids;
  for (const Track& track : seq.tracks) {
    for (const Clip& clip : track.clips) {
      if (clip.link_id == link) ids.push_back(clip.id);
    }
  }
  return ids;
}

std::unordered_set<std::string> source_ids_in_use(const Sequence& seq) {
  std::unordered_set<std::string> ids;
  for (const Track& track : seq.tracks) {
    for (const Clip& clip : track.clips) {
      if (const MediaContent* m = clip.media()) ids.insert(m->source_id);
    }
  }
  return ids;
}

}  // namespace quarn::core
