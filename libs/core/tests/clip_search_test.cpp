// The search for the clip under an instant keeps an index beside each track's shared
// clip list. Whatever edits the list went through, it must answer exactly what a walk
// over the clips answers: the first clip in list order with start <= t < end.

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::lanes;
using fixtures::media;
using fixtures::secs;

constexpr std::int64_t kMaxNum = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinNum = std::numeric_limits<std::int64_t>::min();

// Gives the reference answer. It asks contains_time of one clip after another and touches no
// index, so a stale index cannot bend it. Clips that overlap yield the lowest position, and
// nullopt means that no clip holds t.
std::optional<std::size_t> walk(const Track& track, Time t) {
  for (std::size_t i = 0; i < track.clips.size(); ++i) {
    if (track.clips[i].contains_time(t)) return i;
  }
  return std::nullopt;
}

// Every edge of every clip on the sequence, a nanosecond and a far-off denominator's
// step either side, and a few instants no clip is near.
std::vector<Time> probes(const Sequence& s, std::mt19937_64& rng) {
  const Time nano = Time::create(1, 1'000'000'000);
  // About 0.23 ns, finer than the nanosecond step above, so an end that was rounded to whole
  // nanoseconds can land on the wrong side of one of these probes.
  const Time tiny = Time::create(1, 4294967291u);
  // The extremes are built with braces, straight from numerator and denominator. Adding or
  // comparing near them overflows 64 bits unless the arithmetic allows for it.
  std::vector<Time> out = {Time::ZERO, Time{kMaxNum, 1}, Time{kMinNum, 1}, Time::create(kMaxNum, 4294967295u),
                           secs(-1)};
  for (const Track& track : s.tracks) {
    for (const Clip& c : track.clips) {
      for (const Time edge : {c.timeline_start, c.timeline_end()}) {
        out.push_back(edge);
        out.push_back(edge + nano);
        out.push_back(edge - nano);
        out.push_back(edge + tiny);
        out.push_back(edge - tiny);
      }
    }
  }
  // The edits place most clips between 0 and about 200 s, so this range also reaches instants
  // before the first clip and past the last.
  std::uniform_int_distribution<std::int64_t> num(-20, 400);
  std::uniform_int_distribution<std::uint32_t> den(1, 12);
  for (int i = 0; i < 40; ++i) out.push_back(Time::create(num(rng), den(rng)));
  return out;
}

// The range for drawing a span holds every clip that reaches into the span.
void expect_span_holds_overlapping_clips(const Track& track, Time from, Time to, int step) {
  // The check runs one way. The range may hold clips that miss the span, but a clip that reaches
  // into it must not be left out.
  const auto [first, last] = clips_in_span(track, from, to);
  ASSERT_LE(first, last);
  ASSERT_LE(last, track.clips.size());
  for (std::size_t i = 0; i < track.clips.size(); ++i) {
    const Clip& c = track.clips[i];
    // Both comparisons are strict because spans are half-open: a clip over [2, 4) does not reach
    // into [4, 6). An empty clip at 5 does count in [4, 6), since 5 < 6 and 4 < 5.
    const bool overlaps = c.timeline_start < to && from < c.timeline_end();
    if (overlaps)
      ASSERT_TRUE(first <= i && i < last) << "step " << step << ", clip " << i << " outside [" << first << ", " << last
                                          << ") for " << from.num << "/" << from.den;
  }
}

// An ASSERT here leaves just this helper, or the one it calls. The test that calls it has to look
// at HasFatalFailure to stop.
void expect_search_matches_walk(const Sequence& s, std::mt19937_64& rng, int step) {
  const std::vector<Time> at = probes(s, rng);
  for (std::size_t p = 0; p < at.size(); ++p) {
    const Time t = at[p];
    for (std::size_t k = 0; k < s.tracks.size(); ++k) {
      ASSERT_EQ(clip_index_at(s.tracks[k], t), walk(s.tracks[k], t))
          << "step " << step << ", track " << k << ", at " << t.num << "/" << t.den;
      // Neighbouring probes double as spans, but a pair is used only when it runs forward. Around
      // an edge, the step from edge - nano to edge + tiny gives a span barely over a nanosecond
      // wide that straddles it.
      if (p + 1 < at.size() && t < at[p + 1]) expect_span_holds_overlapping_clips(s.tracks[k], t, at[p + 1], step);
    }
  }
}

// Clips that a file may hold and the edits never make: spans reversed or empty, ends
// that saturate or round to the nanosecond grid, denominators that do not match.
Clip odd_clip(std::mt19937_64& rng, int n) {
  const std::string id = "odd-" + std::to_string(n);
  switch (rng() % 8) {
    case 0: {
      // The span goes in valid and is reversed through the field afterwards, because Clip::create
      // throws when src_out lies before src_in.
      Clip c = media(id, secs(1), secs(3), secs(static_cast<std::int64_t>(rng() % 40)));
      c.media()->src_out = secs(-1);  // reversed, as a file may hold it: reads as empty
      return c;
    }
    case 1: return media(id, secs(2), secs(2), secs(static_cast<std::int64_t>(rng() % 40)));
    // The distance from the smallest to the largest 64-bit number does not fit in 64 bits, so the
    // length has to saturate.
    case 2: return media(id, Time::create(kMinNum, 1), Time::create(kMaxNum, 1), Time::create(kMaxNum - 7, 3));
    // The denominators share no factor. An exact difference of the first two needs a denominator
    // near 10^12, far past 32 bits.
    case 3: return media(id, Time::create(1, 999983), Time::create(2, 1000003), Time::create(1, 65521));
    // The speeds are 0, 0.75, 1.5, 2.25 and 3. A speed of 0 counts as 1, so that clip keeps its
    // full source length.
    case 4:
      return media(id, Time::create(1, 3), Time::create(17, 7), Time::create(static_cast<std::int64_t>(rng() % 90), 9),
                   static_cast<float>(rng() % 5) * 0.75f);
    case 5: {
      Clip c = fixtures::title(id, Time::create(static_cast<std::int64_t>(rng() % 100), 4), secs(-2));
      return c;  // negative length: empty
    }
    // Start and length share a denominator, and their numerators add up to 2^63, one more than a
    // signed 64-bit number holds.
    case 6: return fixtures::title(id, Time::create(1, 4294967291u), Time::create(kMaxNum, 4294967291u));
    default: return fixtures::title(id, Time::create(static_cast<std::int64_t>(rng() % 50), 1), Time::create(5, 6));
  }
}

TEST(ClipSearch, IndexAnswersAsTheWalkThroughRandomEdits) {
  // The seed is fixed, so a failing step number can be reached again with the same build.
  std::mt19937_64 rng(20240917);
  UndoHistory history = UndoHistory::create([] {
    Project p = Project::create();
    Sequence& s = p.sequences[0];
    s = lanes(3);
    // Each track gets twelve clips of 3 s laid end to end, shifted by the track's position: clip 4
    // of track 2 runs from 14 to 17.
    for (std::size_t k = 0; k < s.tracks.size(); ++k) {
      auto& clips = s.tracks[k].clips.mut();
      for (int i = 0; i < 12; ++i)
        clips.push_back(media("c" + std::to_string(k) + "-" + std::to_string(i), secs(0), secs(3),
                              secs(3 * i + static_cast<std::int64_t>(k))));
    }
    return p;
  }());
  int odd = 0;
  for (int step = 0; step < 300; ++step) {
    // The copy shares its clip lists with the history until an edit writes to them, so a write
    // that reached the shared list would also change the state that undo returns to.
    Project next = history.current();
    Sequence& s = next.sequences[0];
    const std::size_t k = rng() % s.tracks.size();
    std::vector<Clip>* clips = nullptr;
    switch (rng() % 9) {
      case 0:
      case 1:
        split_at(s, Time::create(static_cast<std::int64_t>(rng() % 120), 1 + static_cast<std::uint32_t>(rng() % 3)));
        break;
      case 2:
        ripple_delete_range(s, TimeRange::create(Time::create(static_cast<std::int64_t>(rng() % 40), 2), secs(1)));
        break;
      case 3:
        // The empty check must come first, since a remainder by zero is undefined.
        if (!s.tracks[k].clips.empty()) lift_clip(s.tracks[k], s.tracks[k].clips[rng() % s.tracks[k].clips.size()].id);
        break;
      case 4:
        clips = &s.tracks[k].clips.mut();
        // Taking the remainder by size + 1 allows insertion at the end and also works for an empty
        // list. The position ignores the start time, so the list can fall out of time order.
        clips->insert(clips->begin() + static_cast<std::ptrdiff_t>(rng() % (clips->size() + 1)), odd_clip(rng, odd++));
        break;
      case 5:
        // The clip moves in time but keeps its place in the list, so position and start time drift
        // apart.
        clips = &s.tracks[k].clips.mut();
        if (!clips->empty())
          (*clips)[rng() % clips->size()].timeline_start =
              Time::create(static_cast<std::int64_t>(rng() % 200) - 10, 1 + static_cast<std::uint32_t>(rng() % 7));
        break;
      case 6:
        // A new speed moves the clip's end and leaves its start alone, so an index that watched
        // starts alone would miss it. Clips without media content have no speed and stay as they
        // are.
        clips = &s.tracks[k].clips.mut();
        if (!clips->empty()) {
          if (MediaContent* m = (*clips)[rng() % clips->size()].media())
            m->speed = 0.5f + static_cast<float>(rng() % 4);
        }
        break;
      case 7:
        // Undo and redo bring back lists that were searched in earlier steps, perhaps with an
        // index already made. The continue is needed because next has been moved from and must not
        // be committed again below.
        history_commit(history, std::move(next));
        history_undo(history);
        expect_search_matches_walk(history.current().sequences[0], rng, step);
        history_redo(history);
        expect_search_matches_walk(history.current().sequences[0], rng, step);
        continue;
      default: s.tracks[k].clips.mut().clear(); break;
    }
    // Searching before the commit means the list carries an index by the time a later step copies
    // and edits it. An edit that failed to drop that index would then show up as a mismatch.
    expect_search_matches_walk(s, rng, step);
    history_commit(history, std::move(next));
    if (HasFatalFailure()) return;
  }
}

TEST(ClipSearch, ASpanInOrderedClipsIsFoundWithoutTheOthers) {
  Sequence s = lanes(1);
  auto& clips = s.tracks[0].clips.mut();
  for (int i = 0; i < 100; ++i) clips.push_back(media("c" + std::to_string(i), secs(0), secs(2), secs(2 * i)));
  // Clip i covers [2i, 2i + 2). Clip 20 ends at 42, after 41, and clip 22 starts at 44, before 45,
  // so the range is 20 up to but not including 23.
  EXPECT_EQ(clips_in_span(s.tracks[0], secs(41), secs(45)), (std::pair<std::size_t, std::size_t>{20, 23}));
  // Clip 21 starts exactly at 42, where the span ends, and is left out.
  EXPECT_EQ(clips_in_span(s.tracks[0], secs(40), secs(42)), (std::pair<std::size_t, std::size_t>{20, 21}));
  EXPECT_EQ(clips_in_span(s.tracks[0], secs(500), secs(600)), (std::pair<std::size_t, std::size_t>{100, 100}));
  // Out of order, every clip may be in view.
  s.tracks[0].clips.mut()[0].timeline_start = secs(300);
  // Clips 20 to 22 are still the ones that overlap, but with clip 0 at 300 the starts no longer
  // rise, and the answer widens to the whole list.
  EXPECT_EQ(clips_in_span(s.tracks[0], secs(41), secs(45)), (std::pair<std::size_t, std::size_t>{0, 100}));
  EXPECT_EQ(clips_in_span(Track::create("t", TrackKind::Video), secs(0), secs(1)),
            (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(ClipSearch, CopiesKeepTheirOwnAnswersAfterAWrite) {
  Sequence s = lanes(1);
  s.tracks[0].clips.mut() = {media("a", secs(0), secs(4), secs(0)), media("b", secs(0), secs(4), secs(4))};
  const Sequence before = s;
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(5)), 1u);  // the index is made here, shared by both

  s.tracks[0].clips.mut()[0].timeline_start = secs(3);  // now a overlaps b and comes first
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(5)), 0u);
  // The copy still has a over [0, 4) and b over [4, 8), so its answer at 5 stays at b.
  EXPECT_EQ(clip_index_at(before.tracks[0], secs(5)), 1u);
  EXPECT_EQ(clip_index_at(before.tracks[0], secs(1)), 0u);
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(1)), std::nullopt);

  // Written again while nothing else shares it: the index made above is dropped too.
  s.tracks[0].clips.mut().erase(s.tracks[0].clips.mut().begin());
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(5)), 0u);
  // This instant tells a stale index apart. The erased clip covered [3, 7) and would still answer
  // 0 here, while the remaining one starts at 4. At 5 both would give 0.
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(3)), std::nullopt);
  EXPECT_EQ(clip_index_at(Track::create("t", TrackKind::Video), secs(0)), std::nullopt);
}

TEST(ClipSearch, OverlapsAndDisorderFindTheFirstInListOrder) {
  struct Case {
    const char* what;
    std::vector<Clip> clips;
    Time at;
    std::optional<std::size_t> expected;
  };
  // In the third case the empty clip covers [1, 1), so the instant 1 falls to the clip behind it.
  // In the fifth, 2/6 equals 1/3, so one clip ends exactly where the next begins.
  const std::vector<Case> cases = {
      {"later clip starts inside the earlier one",
       {media("a", secs(0), secs(5), secs(0)), media("b", secs(0), secs(5), secs(2))},
       secs(3),
       0u},
      {"list out of time order",
       {media("a", secs(0), secs(2), secs(6)), media("b", secs(0), secs(2), secs(0))},
       secs(1),
       1u},
      {"an empty clip at the instant",
       {media("e", secs(2), secs(2), secs(1)), media("a", secs(0), secs(2), secs(1))},
       secs(1),
       1u},
      {"an end is not inside",
       {media("a", secs(0), secs(2), secs(0)), media("b", secs(0), secs(2), secs(2))},
       secs(2),
       1u},
      {"mixed denominators meeting exactly",
       {media("a", secs(0), Time::create(1, 3), secs(0)), media("b", secs(0), secs(1), Time::create(2, 6))},
       Time::create(1, 3),
       1u},
      {"a saturated end covers everything after its start",
       {media("a", secs(0), secs(1), secs(0)), media("s", Time::create(kMinNum, 1), Time::create(kMaxNum, 1), secs(5))},
       Time{kMaxNum - 1, 1},
       1u},
      {"before every clip", {media("a", secs(0), secs(1), secs(3))}, secs(2), std::nullopt},
  };
  for (const Case& c : cases) {
    // A new track for each case keeps an index from the case before out of the answer.
    Track track = Track::create("t", TrackKind::Video);
    track.clips = CowVec<Clip>(c.clips);
    EXPECT_EQ(clip_index_at(track, c.at), c.expected) << c.what;
    // The walk is held to the same table, which checks the reference that the random test relies
    // on.
    EXPECT_EQ(walk(track, c.at), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quarn::core
