/*
 * Exercises the edits that cut, remove and trim clips: splitting, lifting, ripple deletion of
 * clips and ranges, and moving a clip's start or end. Each case builds a small sequence, edits it
 * in place, and compares it with worked-out times or with a copy taken before. A lane is a video
 * track followed by its audio track, so lane 1 begins at track 2. The times given to media() are
 * source in, source out and timeline start, followed by an optional speed.
 */
#include <gtest/gtest.h>

#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::clip_by_id;
using fixtures::ids_on;
using fixtures::lanes;
using fixtures::media;
using fixtures::put;
using fixtures::secs;
using fixtures::title;

// Length of the fade, 5 ms, that a split puts on both sides of the cut.
const Time kFade = Time::create(1, 200);

// Lane 0: a linked video/audio pair v/a over [0, 4); lane 1: clip w over [2, 6).
Sequence linked_pair() {
  Sequence s = lanes(2);
  Clip v = media("v", secs(0), secs(4), secs(0));
  Clip a = media("a", secs(0), secs(4), secs(0));
  v.link_id = a.link_id = "l1";
  put(s, 0, v);
  put(s, 1, a);
  put(s, 2, media("w", secs(0), secs(4), secs(2)));
  // The counter is raised before it is used, so the first id a split hands out here is 11.
  s.next_id = 10;
  return s;
}

TEST(EditSplit, SpeedChangedClipWithKeyframes) {
  Sequence s = lanes(1);
  Clip c = media("c", secs(1), secs(9), secs(2), 2.0f);  // 4 s on the timeline
  c.fade_in = c.fade_out = secs(1, 2);
  c.gain = Animatable<float>::keyframed({{secs(1), 1.0f}, {secs(3), 0.0f}});
  put(s, 0, c);
  // The clip covers 2 to 6 s on the timeline, so the cut at 3.5 s is 1.5 s into it. At double
  // speed that uses 3 s of source, which puts the right half's source start at 1 + 3 = 4 s.
  EXPECT_EQ(split_at(s, secs(7, 2)), 1u);
  ASSERT_EQ(s.tracks[0].clips.size(), 2u);
  const Clip& left = s.tracks[0].clips[0];
  const Clip& right = s.tracks[0].clips[1];
  EXPECT_EQ(left.id, "c");
  EXPECT_EQ(left.timeline_duration(), secs(3, 2));
  EXPECT_EQ(left.fade_in, secs(1, 2));
  // Only the new edges get the short fade; the outer edges keep their half second.
  EXPECT_EQ(left.fade_out, kFade);
  EXPECT_EQ(right.id, "c-3");
  EXPECT_EQ(right.timeline_start, secs(7, 2));
  EXPECT_EQ(right.timeline_duration(), secs(5, 2));
  EXPECT_EQ(right.media()->src_in, secs(4));
  EXPECT_EQ(right.fade_in, kFade);
  EXPECT_EQ(right.fade_out, secs(1, 2));
  // Keyframes before the cut stay with both halves at their sequence instants.
  EXPECT_EQ(left.gain.keyframes()->at(1).time, secs(3));
  // Keyframe times count from the clip's start, so the right half's are shifted back by 1.5 s: 1 s
  // becomes -0.5 s and 3 s becomes 1.5 s. Dropping the negative one would change the ramp after
  // the cut.
  EXPECT_EQ(right.gain.keyframes()->at(0).time, -secs(1, 2));
  EXPECT_EQ(right.gain.keyframes()->at(1).time, secs(3, 2));
  // Both halves must give the same gain at the cut, or the sound would jump there.
  EXPECT_EQ(right.gain.value_at(Time::ZERO), left.gain.value_at(secs(3, 2)));
}

// A cut a third of a nanosecond into a clip played at 4x: the left half's source end
// falls a nanosecond before its start unless it is held at the cut.
TEST(EditSplit, NoHalfEndsInItsSourceBeforeItStarts) {
  Sequence s = lanes(1);
  put(s, 0, media("c", Time::ZERO, Time::create(1000000002, 1000000000), Time::create(66733333, 1000000000), 4.0f));
  // Frame 2 at 30000/1001 fps falls at 2002/30000 s, or 66733333 and a third nanoseconds, just
  // after the clip's start at 66733333.
  EXPECT_EQ(split_at(s, FrameRate{30000, 1001}.frame_time(2)), 1u);
  ASSERT_EQ(s.tracks[0].clips.size(), 2u);
  for (const Clip& half : s.tracks[0].clips) {
    EXPECT_FALSE(half.media()->src_out < half.media()->src_in) << half.id;
  }
  // The left half is left with an empty source range at 0, while the right half keeps the original
  // source end.
  EXPECT_EQ(s.tracks[0].clips[0].media()->src_out, Time::ZERO);
  EXPECT_EQ(s.tracks[0].clips[1].media()->src_out, Time::create(1000000002, 1000000000));
}

TEST(EditSplit, EdgesLocksAndLinks) {
  {
    Sequence s = linked_pair();
    const Sequence before = s;
    EXPECT_EQ(split_at(s, secs(0)), 0u) << "a clip starting at t is not cut";
    EXPECT_EQ(split_at(s, secs(6)), 0u) << "nor one ending at t";
    EXPECT_EQ(s, before);
  }
  {
    Sequence s = linked_pair();
    // All three clips span 3 s. The link id is taken first (11), then the clip ids in track order
    // (12 to 14).
    EXPECT_EQ(split_at(s, secs(3)), 3u);
    EXPECT_EQ(s.next_id, 14u) << "one link id, three clip ids";
    EXPECT_EQ(ids_on(s.tracks[0]), (std::vector<std::string>{"v", "v-12"}));
    EXPECT_EQ(ids_on(s.tracks[1]), (std::vector<std::string>{"a", "a-13"}));
    EXPECT_EQ(ids_on(s.tracks[2]), (std::vector<std::string>{"w", "w-14"}));
    EXPECT_EQ(clip_by_id(s, "v")->link_id, "l1");
    EXPECT_EQ(clip_by_id(s, "a")->link_id, "l1");
    // The right halves share a new link, so each side of the cut stays a pair of its own. A clip
    // that had no link gets none.
    EXPECT_EQ(clip_by_id(s, "v-12")->link_id, "l11");
    EXPECT_EQ(clip_by_id(s, "a-13")->link_id, "l11");
    EXPECT_EQ(clip_by_id(s, "w-14")->link_id, std::nullopt);
  }
  {
    Sequence s = linked_pair();
    s.tracks[1].locked = true;
    // Clip w starts at 2 s and the audio track is locked, so only v is cut.
    EXPECT_EQ(split_at(s, secs(1)), 1u);
    EXPECT_EQ(s.tracks[1].clips.size(), 1u);
    EXPECT_EQ(clip_by_id(s, "v-12")->link_id, "l11") << "no longer linked to the locked partner";
  }
  {
    Sequence s = linked_pair();
    Clip x = media("x", secs(0), secs(4), secs(0));
    x.link_id = "l2";
    s.tracks[2].clips.mut().clear();
    put(s, 2, x);
    split_at(s, secs(1));
    // Links 11 and 12 are handed out before clip ids 13 to 15. One shared new link would tie x to
    // the v/a pair, which it was never linked to.
    EXPECT_NE(clip_by_id(s, "v-13")->link_id, clip_by_id(s, "x-15")->link_id) << "two groups, two new links";
  }
}

TEST(EditSplit, SplitLeavesUntouchedTracksShared) {
  Sequence s = linked_pair();
  const Sequence snapshot = s;
  // Only w spans 5 s. Copies of a sequence share their clip lists until one is written to, so a
  // split must not open a track for writing unless it cuts something there.
  split_at(s, secs(5));
  EXPECT_TRUE(s.tracks[0].clips.shares_with(snapshot.tracks[0].clips));
  EXPECT_FALSE(s.tracks[2].clips.shares_with(snapshot.tracks[2].clips));
  EXPECT_EQ(snapshot.tracks[2].clips.size(), 1u) << "the snapshot keeps its own list";
}

TEST(EditSplit, LiftAndRippleDeleteClip) {
  Sequence s = lanes(1);
  put(s, 0, media("a", secs(0), secs(2), secs(0)));
  put(s, 0, media("b", secs(0), secs(2), secs(2)));
  put(s, 0, media("c", secs(0), secs(2), secs(4)));
  Sequence lifted = s;
  ASSERT_TRUE(lift_clip(lifted.tracks[0], "a"));
  // A lift leaves the gap open: b is now first in the list but still starts at 2 s.
  EXPECT_EQ(lifted.tracks[0].clips[0].timeline_start, secs(2));
  EXPECT_FALSE(lift_clip(lifted.tracks[0], "a"));

  // The ripple version hands back the removed clip and closes the gap, moving b from 2 to 0 s and
  // c from 4 to 2 s.
  const auto removed = ripple_delete_clip(s.tracks[0], "a");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, "a");
  EXPECT_EQ(s.tracks[0].clips[0].timeline_start, secs(0));
  EXPECT_EQ(s.tracks[0].clips[1].timeline_start, secs(2));

  s.tracks[0].locked = true;
  const Sequence before = s;
  EXPECT_FALSE(ripple_delete_clip(s.tracks[0], "b"));
  EXPECT_FALSE(lift_clip(s.tracks[0], "b"));
  EXPECT_EQ(s, before);
}

TEST(EditSplit, RippleDeleteRange) {
  {
    Sequence s = linked_pair();
    const Sequence before = s;
    // A range of zero or negative length is a no-op, not an error.
    EXPECT_EQ(ripple_delete_range(s, TimeRange{secs(1), Time::ZERO}), 0u);
    EXPECT_EQ(ripple_delete_range(s, TimeRange{secs(1), -secs(1)}), 0u);
    EXPECT_EQ(s, before);
  }
  {
    Sequence s = lanes(1);
    put(s, 0, media("a", secs(0), secs(10), secs(0)));
    put(s, 0, media("b", secs(0), secs(2), secs(10)));
    // Clip a is cut at 2 and 5 s and its middle piece removed. The remainder moves to 2 s but
    // still plays from source 5 s, and b moves from 10 to 7 s.
    EXPECT_EQ(ripple_delete_range(s, TimeRange::create(secs(2), secs(3))), 1u) << "only the middle piece";
    ASSERT_EQ(s.tracks[0].clips.size(), 3u);
    EXPECT_EQ(s.tracks[0].clips[0].timeline_end(), secs(2));
    EXPECT_EQ(s.tracks[0].clips[1].timeline_start, secs(2));
    EXPECT_EQ(s.tracks[0].clips[1].media()->src_in, secs(5));
    EXPECT_EQ(s.tracks[0].clips[2].timeline_start, secs(7));
  }
  {
    Sequence s = linked_pair();
    s.tracks[1].locked = true;
    s.markers.push_back(Marker{"m", secs(5), ""});
    // The range is 1 to 3 s. It removes the middle of v and the first second of w, hence 2; what
    // is left of w starts at 3 s and moves back to 1 s.
    EXPECT_EQ(ripple_delete_range(s, TimeRange::create(secs(1), secs(2))), 2u);
    EXPECT_EQ(s.tracks[0].clips[1].timeline_start, secs(1));
    EXPECT_EQ(ids_on(s.tracks[1]), (std::vector<std::string>{"a"})) << "the locked track is not cut";
    EXPECT_EQ(s.tracks[1].clips[0].timeline_end(), secs(4));
    ASSERT_EQ(s.tracks[2].clips.size(), 1u);
    EXPECT_EQ(s.tracks[2].clips[0].timeline_start, secs(1));
    // Clips after the range move 2 s earlier, but the marker keeps its time.
    EXPECT_EQ(s.markers[0].time, secs(5));
  }
}

// Material of a 10 s clip left after removing ranges: the source instants kept.
std::vector<std::pair<Time, Time>> kept_source(const Sequence& s) {
  std::vector<std::pair<Time, Time>> out;
  for (const Clip& c : s.tracks[0].clips) out.emplace_back(c.media()->src_in, c.media()->src_out);
  return out;
}

TEST(EditSplit, RippleDeleteRanges) {
  auto one_clip = [] {
    Sequence s = lanes(1);
    put(s, 0, media("a", secs(0), secs(12), secs(0)));
    return s;
  };
  Sequence unordered = one_clip();
  const std::vector<TimeRange> given{TimeRange::create(secs(8), secs(1)), TimeRange::create(secs(2), secs(1))};
  // Ranges are given in times of the sequence before any removal, and need not be in ascending
  // order.
  ripple_delete_ranges(unordered, given);
  Sequence sorted = one_clip();
  // The reference result removes the later range first. Taking out 2 to 3 s first would move the
  // material at 8 s to 7 s, and the second removal would hit the wrong second.
  ripple_delete_range(sorted, given[0]);
  ripple_delete_range(sorted, given[1]);
  EXPECT_EQ(kept_source(unordered), kept_source(sorted));

  // Overlapping ranges remove their union and nothing else.
  Sequence overlapping = one_clip();
  // The ranges 2 to 5, 4 to 7 and 5 to 6 s unite to 2 to 7 s. That removes 5 of the 12 s, although
  // the lengths add up to 7.
  const std::vector<TimeRange> cuts{TimeRange::create(secs(2), secs(3)), TimeRange::create(secs(4), secs(3)),
                                    TimeRange::create(secs(5), secs(1))};
  ripple_delete_ranges(overlapping, cuts);
  EXPECT_EQ(kept_source(overlapping), (std::vector<std::pair<Time, Time>>{{secs(0), secs(2)}, {secs(7), secs(12)}}));
  EXPECT_EQ(end_time(overlapping), secs(7));
}

TEST(EditSplit, TrimStartWithHeadRoomAndGroup) {
  const MediaBin bin = fixtures::bin_with("m1", secs(20));
  {
    Sequence s = lanes(1);
    put(s, 0, media("c", secs(1, 2), secs(5), secs(5)));
    // Going from 5 to 2 s needs 3 s of earlier source, but the clip starts only 0.5 s into its
    // media, so the start stops at 4.5 s.
    EXPECT_TRUE(trim_clip_start(s, bin, "c", secs(2), false));
    EXPECT_EQ(s.tracks[0].clips[0].timeline_start, secs(9, 2)) << "only half a second of head room";
    EXPECT_EQ(s.tracks[0].clips[0].media()->src_in, Time::ZERO);
  }
  {
    Sequence s = lanes(1);
    put(s, 0, media("p", secs(0), secs(5), secs(0)));
    put(s, 0, media("c", secs(1, 2), secs(5), secs(5)));
    const Sequence before = s;
    // Even the half second allowed by the source would overlap p, which ends at 5 s. A neighbour
    // causes a refusal, while missing source only shortens the trim.
    EXPECT_FALSE(trim_clip_start(s, bin, "c", secs(2), false)) << "refused, not shortened";
    EXPECT_EQ(s, before);
  }
  {
    Sequence s = lanes(1);
    put(s, 0, media("p", secs(0), secs(4), secs(0)));
    put(s, 0, media("c", secs(1), secs(5), secs(5)));
    EXPECT_TRUE(trim_clip_start(s, bin, "c", secs(4), false)) << "back to exactly the previous clip's end";
    EXPECT_EQ(clip_by_id(s, "c")->timeline_start, secs(4));
    EXPECT_EQ(clip_by_id(s, "c")->media()->src_in, Time::ZERO);
  }
  {
    Sequence s = linked_pair();
    EXPECT_FALSE(trim_clip_start(s, MediaBin{}, "v", secs(-1), false)) << "start before 0";
    // With the last argument false the linked partner is trimmed too; with true, as below, only
    // the named clip changes.
    EXPECT_TRUE(trim_clip_start(s, bin, "v", secs(1), false));
    EXPECT_EQ(clip_by_id(s, "a")->timeline_start, secs(1));
    EXPECT_TRUE(trim_clip_start(s, bin, "v", secs(2), true));
    EXPECT_EQ(clip_by_id(s, "a")->timeline_start, secs(1)) << "alone";
    s.tracks[1].locked = true;
    const Sequence before = s;
    EXPECT_FALSE(trim_clip_start(s, bin, "a", secs(3), false));
    EXPECT_EQ(s, before);
  }
  {
    Sequence s = lanes(1);
    put(s, 0, title("t", secs(1), secs(2)));
    // A title has no source to run out of, so its start moves freely while its end stays at 3 s.
    EXPECT_TRUE(trim_clip_start(s, bin, "t", Time::ZERO, false)) << "a title has no trim room";
    EXPECT_EQ(s.tracks[0].clips[0].timeline_duration(), secs(3));
  }
  Sequence none = lanes(1);
  EXPECT_FALSE(trim_clip_start(none, bin, "missing", secs(1), false));
}

TEST(EditSplit, TrimEndLimitedBySmallerTail) {
  MediaBin bin = fixtures::bin_with("m1", secs(6));
  MediaItem other;
  other.id = "m2";
  other.duration = secs(5);
  bin.insert(other);
  Sequence s = lanes(1);
  Clip v = media("v", secs(0), secs(4), secs(0));
  Clip a = media("a", secs(0), secs(4), secs(0), 1.0f, "m2");
  v.link_id = a.link_id = "l1";
  put(s, 0, v);
  put(s, 1, a);
  // Source beyond the current end is 2 s for v and 1 s for a. The linked pair moves together, so
  // the smaller amount limits both, to 5 s.
  EXPECT_TRUE(trim_clip_end(s, bin, "v", secs(10), false));
  EXPECT_EQ(clip_by_id(s, "v")->timeline_end(), secs(5));
  EXPECT_EQ(clip_by_id(s, "a")->timeline_end(), secs(5));

  put(s, 0, media("next", secs(0), secs(1), secs(11, 2)));
  const Sequence before = s;
  // Trimmed alone, v could reach 6 s by its own media, but the next clip starts at 5.5 s. The trim
  // is refused rather than stopped there.
  EXPECT_FALSE(trim_clip_end(s, bin, "v", secs(10), true)) << "the following clip refuses the whole trim";
  EXPECT_EQ(s, before);
  EXPECT_TRUE(trim_clip_end(s, bin, "v", secs(3), true));
  EXPECT_EQ(clip_by_id(s, "v")->timeline_end(), secs(3));
  EXPECT_EQ(clip_by_id(s, "a")->timeline_end(), secs(5));
  EXPECT_TRUE(trim_clip_end(s, bin, "v", secs(11, 2), true)) << "forward to exactly the next clip's start";
  EXPECT_EQ(clip_by_id(s, "v")->timeline_end(), secs(11, 2));
}

}  // namespace
}  // namespace quarn::core
