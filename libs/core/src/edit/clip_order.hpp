#pragma once
// A track's clips are kept in timeline order; edits that add or move clips restore it.

#include <algorithm>
#include <vector>

#include "quarn/core/document/clip.hpp"

namespace quarn::core {

// Stable: clips that start together keep their list order.
inline void sort_by_start(std::vector<Clip>& clips) {
  std::stable_sort(clips.begin(), clips.end(),
                   [](const Clip& a, const Clip& b) { return a.timeline_start < b.timeline_start; });
}

}  // namespace quarn::core
