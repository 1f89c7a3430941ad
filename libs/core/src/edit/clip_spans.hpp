#pragma once
// Where each clip of a track starts and ends, kept beside the track's shared clip list
// so that a timeline search reads two times per clip instead of whole clip records.

#include <cstddef>
#include <optional>
#include <vector>

#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

struct ClipSpan {
  Time start;
  // As `Clip::timeline_end` gives it, so the search covers what `contains_time` does.
  Time end;
};

struct ClipSpans {
  std::vector<ClipSpan> spans;
  // Starts in order and no clip running past the next one's start: then only the last
  // clip starting at or before an instant can cover it, and a binary search finds it.
  bool ordered = true;
  // A zero denominator anywhere (never made by the readers or the constructors): the
  // search then walks the clips themselves, as it always did.
  bool walk_clips = false;

  static ClipSpans of(const std::vector<Clip>& clips);
};

// The latest clip end of the track, none without clips: the last span's where the
// clips are in order without overlaps (their ends rise with their starts).
std::optional<Time> latest_clip_end(const Track& track);

// The first clip in list order with start <= t < end, as a walk over the clips finds it.
std::optional<std::size_t> first_clip_covering(const Track& track, Time t);

}  // namespace quarn::core
