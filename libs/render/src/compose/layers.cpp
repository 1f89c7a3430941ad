// Which clips of a sequence are seen at a time, in drawing order.
#include "quarn/core/edit/lanes.hpp"
#include <quarn/render/compose/compose.hpp>

namespace quarn::render {

std::vector<VisibleLayer> visible_layers_at(const core::Sequence& sequence, core::Time t) {
  bool any_solo = false;
  for (const core::Track& track : sequence.tracks) any_solo |= track.kind == core::TrackKind::Video && track.solo;
  std::vector<VisibleLayer> out;
  std::uint32_t lane = 0;
  for (std::size_t i = sequence.tracks.size(); i-- > 0;) {
    const core::Track& track = sequence.tracks[i];
    if (track.kind != core::TrackKind::Video) continue;
    const std::uint32_t this_lane = lane++;
    // A hidden track keeps its lane so that the frame sources' per-lane pictures stay put.
    if (track.muted || (any_solo && !track.solo)) continue;
    // Only the clips near t can hold it: found by time where the track is in order.
    const auto [first, last] = core::clips_in_span(track, t, t + core::Time::create(1, 1'000'000'000));
    for (std::size_t c = first; c < last; ++c) {
      const core::Clip& clip = track.clips.get()[c];
      if (!clip.contains_time(t)) continue;
      out.push_back({&clip, i, t - clip.timeline_start, clip.source_time_at(t), this_lane});
    }
  }
  return out;
}

}  // namespace quarn::render
