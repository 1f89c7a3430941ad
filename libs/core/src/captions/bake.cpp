#include "quarn/core/captions/bake.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "edit/clip_order.hpp"
#include "quarn/core/edit/lanes.hpp"

namespace quarn::core {

namespace {

// What a bake has put on each track so far, sorted by start and then end, never
// overlapping; the clips themselves join the tracks at the end, so each clip list is
// copied once.
class Placement {
 public:
  // Of ranges that do not overlap, so sorted, the last one starting before `end` ends
  // last: an empty range cannot lie inside another, and sorts before a range of its
  // start.
  bool free(std::size_t track, Time start, Time end) const {
    const auto it = ranges_.find(track);
    if (it == ranges_.end()) return true;
    const std::vector<TimeRange>& r = it->second;
    auto after = std::upper_bound(r.begin(), r.end(), end, [](Time t, const TimeRange& x) { return t <= x.start; });
    return after == r.begin() || !(start < std::prev(after)->end());
  }
  void add(std::size_t track, TimeRange range, Clip clip) {
    std::vector<TimeRange>& r = ranges_[track];
    r.insert(std::upper_bound(r.begin(), r.end(), range, start_then_end), range);
    clips_.emplace_back(track, std::move(clip));
  }
  std::size_t count() const { return clips_.size(); }

  void apply(Sequence& seq) && {
    for (const auto& [track, ranges] : ranges_) {
      std::vector<Clip>& clips = seq.tracks[track].clips.mut();
      for (auto& [t, clip] : clips_)
        if (t == track) clips.push_back(std::move(clip));
      sort_by_start(clips);
    }
  }

 private:
  static bool start_then_end(const TimeRange& a, const TimeRange& b) {
    if (a.start < b.start) return true;
    if (b.start < a.start) return false;
    return a.end() < b.end();
  }

  std::map<std::size_t, std::vector<TimeRange>> ranges_;
  std::vector<std::pair<std::size_t, Clip>> clips_;
};

bool lane_takes(const Sequence& seq, const Placement& placed, std::size_t lane, Time start, Time end) {
  const std::size_t t = track_in_lane(lane, TrackKind::Video);
  if (t >= seq.tracks.size()) return false;
  const Track& track = seq.tracks[t];
  return track.kind == TrackKind::Video && !track.locked && !overlaps_span(track, start, end) &&
         placed.free(t, start, end);
}

// The first lane able to take [start, end), `preferred` first; a new lane when none is.
std::size_t lane_for(Sequence& seq, const Placement& placed, std::optional<std::size_t> preferred, Time start,
                     Time end) {
  if (preferred && lane_takes(seq, placed, *preferred, start, end)) return *preferred;
  for (std::size_t lane = 0; lane < lane_count(seq); ++lane)
    if (lane_takes(seq, placed, lane, start, end)) return lane;
  return append_lane(seq);
}

Clip caption_title(Sequence& seq, const CaptionStyle& style, const CaptionPage& page, std::string text) {
  Title title;
  title.text = std::move(text);
  title.font_size = static_cast<float>(std::max<std::uint32_t>(seq.target.resolution.height, 1)) * style.font_size_pct;
  title.color = style.fill;
  title.outline_px = style.outline_px;
  title.outline_color = style.outline_color;
  title.anchor = style.anchor;
  title.font_path = style.font_path;
  title.kind = OverlayKind::text();
  seq.next_id += 1;
  return Clip::generated(fmt::format("caption{}", seq.next_id), TitleContent{std::move(title), page.range.duration},
                         page.range.start);
}

}  // namespace

std::size_t bake_captions_to_titles(Sequence& sequence, const CaptionPageSet& set) {
  if (set.pages.empty()) return 0;
  Time first = set.pages.front().range.start;
  Time last = set.pages.front().range.end();
  for (const CaptionPage& p : set.pages) {
    first = first.min(p.range.start);
    last = last.max(p.range.end());
  }
  Placement placed;
  // The lane free over every page, when there is one, keeps the captions together.
  std::optional<std::size_t> span_lane;
  for (const CaptionPage& page : set.pages) {
    std::string text = CaptionPage::text_with_spans(page.words).text;
    if (text.empty()) continue;
    if (!span_lane) span_lane = lane_for(sequence, placed, std::nullopt, first, last);
    const std::size_t lane = lane_for(sequence, placed, span_lane, page.range.start, page.range.end());
    Clip clip = caption_title(sequence, set.style, page, std::move(text));
    placed.add(track_in_lane(lane, TrackKind::Video), page.range, std::move(clip));
  }
  const std::size_t added = placed.count();
  std::move(placed).apply(sequence);
  return added;
}

}  // namespace quarn::core
