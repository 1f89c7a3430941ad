#pragma once
// Tracks and media clips for the timeline tests, times in seconds.

#include <string>
#include <utility>
#include <vector>

#include "quarn/core/edit.hpp"

namespace quarn::ui::fixtures {

// The first `length` seconds of `source`, placed at `start`.
inline core::Clip media_clip(std::string id, double start, double length, std::string source = "m1") {
  return core::Clip::create(std::move(id), std::move(source), core::Time::ZERO, core::time_from_secs(length),
                            core::time_from_secs(start));
}

inline core::Track track(std::string id, core::TrackKind kind, std::vector<core::Clip> clips = {}, bool muted = false,
                         bool solo = false) {
  core::Track t = core::Track::create(std::move(id), kind);
  t.muted = muted;
  t.solo = solo;
  t.clips = std::move(clips);
  return t;
}

}  // namespace quarn::ui::fixtures
