/*
 * Answers time searches on a track from a compact list of clip start and end times. ClipSpans::of
 * builds that list and classifies it, and the searches obtain it through the track's clip list.
 * Ordered spans without overlaps allow a binary search; otherwise the searches fall back to a
 * linear scan or a wide answer. The walk_clips flag has to be tested before the spans are used,
 * because they are empty when it is set.
 */
#include "clip_spans.hpp"

#include <algorithm>
#include <variant>

#include "quarn/core/edit/lanes.hpp"

namespace quarn::core {

namespace {

bool has_zero_denominator(const Clip& c) {
  if (c.timeline_start.den == 0) return true;
  return std::visit(
      [](const auto& content) {
        // Chosen by the members the content has: a source range is checked at both ends, a plain
        // length once, and content with neither has nothing more to check.
        if constexpr (requires { content.src_in; }) {
          return content.src_in.den == 0 || content.src_out.den == 0;
        } else if constexpr (requires { content.length; }) {
          return content.length.den == 0;
        } else {
          return false;
        }
      },
      c.content);
}

std::optional<std::size_t> walk(const std::vector<Clip>& clips, Time t) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (clips[i].contains_time(t)) return i;
  }
  return std::nullopt;
}

}  // namespace

ClipSpans ClipSpans::of(const std::vector<Clip>& clips) {
  ClipSpans out;
  out.spans.reserve(clips.size());
  for (const Clip& c : clips) {
    if (has_zero_denominator(c)) {
      out.walk_clips = true;
      // A partial list must not be searched, so it is emptied. `ordered` still holds its initial
      // true here, which is why readers test walk_clips as well.
      out.spans.clear();
      return out;
    }
    out.spans.push_back({c.timeline_start, c.timeline_end()});
  }
  for (std::size_t i = 1; i < out.spans.size() && out.ordered; ++i) {
    const ClipSpan& before = out.spans[i - 1];
    const ClipSpan& after = out.spans[i];
    // Touching clips count as ordered: 0 to 2 s followed by 2 to 5 s passes, while 0 to 3 s
    // followed by 2 to 5 s does not.
    out.ordered = !(after.start < before.start) && !(after.start < before.end);
  }
  return out;
}

std::optional<Time> latest_clip_end(const Track& track) {
  if (track.clips.empty()) return std::nullopt;
  const ClipSpans& index = track.clips.derived<ClipSpans>(ClipSpans::of);
  if (!index.walk_clips && index.ordered) return index.spans.back().end;
  std::optional<Time> latest;
  for (const Clip& clip : track.clips) {
    const Time e = clip.timeline_end();
    if (!latest || *latest < e) latest = e;
  }
  return latest;
}

// Returns a half-open range of list positions. When the binary search cannot be used it returns
// the whole list, so callers must treat the result as candidates and not as proven overlaps.
std::pair<std::size_t, std::size_t> clips_in_span(const Track& track, Time from, Time to) {
  const std::size_t n = track.clips.size();
  if (n == 0) return {0, 0};
  const ClipSpans& index = track.clips.derived<ClipSpans>(ClipSpans::of);
  if (index.walk_clips || !index.ordered || from.den == 0 || to.den == 0) return {0, n};
  // In order without overlaps, the ends rise with the starts.
  const std::vector<ClipSpan>& spans = index.spans;
  // Skips clips ending at or before `from`, then takes those starting before `to`. With clips 0 to
  // 2, 2 to 5 and 5 to 9 s, asking for 2 to 5 s gives {1, 2}. Searching on from `first` keeps the
  // pair from being reversed.
  const auto first =
      std::partition_point(spans.begin(), spans.end(), [&](const ClipSpan& s) { return !(from < s.end); });
  const auto last = std::partition_point(first, spans.end(), [&](const ClipSpan& s) { return s.start < to; });
  return {static_cast<std::size_t>(first - spans.begin()), static_cast<std::size_t>(last - spans.begin())};
}

std::optional<std::size_t> first_clip_covering(const Track& track, Time t) {
  if (track.clips.empty()) return std::nullopt;
  const ClipSpans& index = track.clips.derived<ClipSpans>(ClipSpans::of);
  if (index.walk_clips || t.den == 0) return walk(track.clips.get(), t);
  const std::vector<ClipSpan>& spans = index.spans;
  if (index.ordered) {
    // Finds the first clip starting after t; the one before it is the sole candidate. If t lies at
    // or past that clip's end, it falls in a gap.
    const auto after =
        std::upper_bound(spans.begin(), spans.end(), t, [](Time at, const ClipSpan& s) { return at < s.start; });
    if (after == spans.begin()) return std::nullopt;
    const auto i = static_cast<std::size_t>(after - spans.begin()) - 1;
    if (t < spans[i].end) return i;
    return std::nullopt;
  }
  // With overlaps several clips may cover t, so the scan goes in list order and the earliest
  // position wins.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!(t < spans[i].start) && t < spans[i].end) return i;
  }
  return std::nullopt;
}

}  // namespace quarn::core
