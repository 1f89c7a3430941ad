#pragma once
// A track's clips are kept in timeline order; edits that add or move clips restore it.

#include <algorithm>
#include <vector>

#include "quarn/core/document/clip.hpp"

namespace quarn::core {

// Stable: clips that start together keep their list order. A list still in order is
// left alone: a drag moves a clip within its gap every frame, and a stable sort moves
// every clip of the track through a buffer even when none changes place.
inline void sort_by_start(std::vector<Clip>& clips) {
  const auto earlier = [](const Clip& a, const Clip& b) { return a.timeline_start < b.timeline_start; };
  if (std::is_sorted(clips.begin(), clips.end(), earlier)) return;
  std::stable_sort(clips.begin(), clips.end(), earlier);
}

}  // namespace quarn::core
