#pragma once
// Which keyframe an edit at a time means. A project file keeps a time as written
// (2/4), the playhead reaches the same instant reduced (1/2), and `Animatable` finds
// keyframes by the stored fields; every edit of a keyframe at a time (the keyframe
// buttons, the drag setters) first turns its time into the stored one here, so that it
// writes or removes that keyframe instead of adding a twin beside it.

#include <compare>
#include <optional>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core {

// Whether a keyframe stored at `stored` is the one at the instant t: exact rational
// equality, never the fields (`==` tells 2/4 from 1/2).
constexpr bool same_keyframe_time(Time stored, Time t) noexcept { return std::is_eq(stored <=> t); }

// The stored time of the first keyframe of `a` at the instant t; none for a constant
// or when no keyframe is there.
template <class T>
std::optional<Time> stored_keyframe_time(const Animatable<T>& a, Time t) {
  if (const auto* keys = a.keyframes()) {
    for (const auto& k : *keys)
      if (same_keyframe_time(k.time, t)) return k.time;
  }
  return std::nullopt;
}

// The time an edit at t writes: the stored one of the keyframe there, else t.
template <class T>
Time keyframe_time_to_write(const Animatable<T>& a, Time t) {
  return stored_keyframe_time(a, t).value_or(t);
}

}  // namespace quarn::core
