/*
 * Checks the edits made to one clip and the bookkeeping a sequence keeps about its clips. The
 * limit checks answer whether an edge may move; the move and speed edits then change the clip and
 * carry its keyframes and effect ranges along, because those times count from the clip's start.
 * The later tests cover the room left for a trim, the id counter in next_id, and lookups by link
 * group and source. Times are compared exactly, as fractions of a second.
 */
#include <gtest/gtest.h>

#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::lanes;
using fixtures::media;
using fixtures::put;
using fixtures::secs;
using fixtures::title;

// Keyed in each place that holds local times: gain, transform, an effect's range and that effect's
// parameter. It covers 10 to 18 s on the timeline. Distinct times (4, 2, 1 and 6 s) let a test
// tell which of them an edit failed to move.
Clip clip_with_keyed_effect() {
  Clip c = media("c", secs(0), secs(8), secs(10));
  c.gain = Animatable<float>::keyframed({{secs(0), 1.0f}, {secs(4), 0.5f}});
  c.transform = Animatable<Transform>::keyframed({{secs(2), Transform::identity()}});
  Effect e = *new_effect_instance("blur", "fx1");
  e.time_range = TimeRange::create(secs(1), secs(2));
  e.params.begin()->second = Animatable<EffectValue>::keyframed({{secs(6), EffectValue::make_float(2.0f)}});
  c.effects.push_back(e);
  return c;
}

TEST(EditClips, StartAndEndLimits) {
  const Clip c = media("c", secs(2), secs(6), secs(0), 2.0f);  // 2 s on the timeline
  EXPECT_FALSE(can_move_start_by(c, secs(2))) << "never zero length";
  EXPECT_FALSE(can_move_end_by(c, -secs(2)));
  // At speed 2, one timeline second is two source seconds, so moving the start by -1 s takes
  // src_in from 2 to 0. Moving it by -1.5 s would need -1 and is refused.
  EXPECT_TRUE(can_move_start_by(c, -secs(1))) << "src_in reaches exactly 0";
  EXPECT_FALSE(can_move_start_by(c, -secs(3, 2)));
  EXPECT_TRUE(can_move_end_by(c, secs(100))) << "the source length is the trim's business";
  const Clip t = title("t", secs(0), secs(3));
  EXPECT_TRUE(can_move_end_by(t, secs(1000)));
  EXPECT_FALSE(can_move_end_by(t, -secs(3)));
  // A title has no source to run out of, so its start may move back without limit; only its length
  // restricts an edge.
  EXPECT_TRUE(can_move_start_by(t, -secs(1000)));
}

TEST(EditClips, MoveStartRebasesKeyframesAndRanges) {
  Clip c = clip_with_keyed_effect();
  move_start_by(c, secs(1));
  EXPECT_EQ(c.timeline_start, secs(11));
  EXPECT_EQ(c.media()->src_in, secs(1));
  // Keyframes keep their place on the timeline: 10 + 0 before the move equals 11 - 1 after it.
  // Clamping to 0 would shift the animation against the picture.
  EXPECT_EQ(c.gain.keyframes()->at(0).time, -secs(1)) << "not clamped";
  EXPECT_EQ(c.gain.keyframes()->at(1).time, secs(3));
  EXPECT_EQ(c.transform.keyframes()->at(0).time, secs(1));
  // The range starts 1 s earlier in local time and keeps its 2 s length.
  EXPECT_EQ(c.effects[0].time_range, TimeRange::create(Time::ZERO, secs(2)));
  EXPECT_EQ(c.effects[0].params.begin()->second.keyframes()->at(0).time, secs(5));

  Clip t = title("t", secs(0), secs(3));
  move_start_by(t, secs(1));
  EXPECT_EQ(t.timeline_duration(), secs(2));
  move_end_by(t, secs(4));
  EXPECT_EQ(t.timeline_duration(), secs(6));
}

TEST(EditClips, SetSpeedRescalesLocalTimes) {
  Clip c = clip_with_keyed_effect();
  EXPECT_TRUE(set_speed(c, 2.0f));
  // Doubling the speed halves local times, so a keyframe stays on the same source picture: 4 s
  // becomes 2 s, and the clip's 8 s become 4 s.
  EXPECT_EQ(c.gain.keyframes()->at(1).time, secs(2));
  EXPECT_EQ(c.transform.keyframes()->at(0).time, secs(1));
  EXPECT_EQ(c.effects[0].time_range, TimeRange::create(secs(1, 2), secs(1)));
  EXPECT_EQ(c.effects[0].params.begin()->second.keyframes()->at(0).time, secs(3));
  EXPECT_EQ(c.timeline_duration(), secs(4));
  EXPECT_EQ(c.timeline_start, secs(10));

  Clip fast = media("f", secs(0), secs(100), secs(0), 100.0f);
  fast.gain = Animatable<float>::keyframed({{secs(1), 1.0f}});
  EXPECT_TRUE(set_speed(fast, 250.0f));
  EXPECT_EQ(fast.media()->speed, 250.0f) << "stored as passed";
  // The factor comes from the effective speeds, 100 / 100 = 1, and not from the stored 250.
  EXPECT_EQ(fast.gain.keyframes()->at(0).time, secs(1)) << "250 behaves as 100: nothing rescaled";

  Clip t = title("t", secs(0), secs(3));
  const Clip before = t;
  // A title has no media to speed up; the call reports false and leaves the clip equal to its
  // copy.
  EXPECT_FALSE(set_speed(t, 2.0f));
  EXPECT_EQ(t, before);

  // A speed that is not finite must be refused before any time is rescaled, hence the comparison
  // of the whole clip.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Clip m = clip_with_keyed_effect();
    const Clip kept = m;
    EXPECT_FALSE(set_speed(m, bad));
    EXPECT_EQ(m, kept);
  }
}

TEST(EditClips, TrimRoom) {
  const MediaBin bin = fixtures::bin_with("m1", secs(10));
  const Clip c = media("c", secs(1, 2), secs(6), secs(3), 2.0f);
  const auto room = trim_room(c, bin);
  ASSERT_TRUE(room);
  // Room is measured in timeline time. Half a second of source before src_in gives 0.25 s at speed
  // 2, negative because the head moves back; the 10 - 6 = 4 s after src_out give a tail of 2 s.
  EXPECT_EQ(room->head, -secs(1, 4));
  EXPECT_EQ(room->tail, secs(2));
  Clip frozen = c;
  frozen.media()->freeze_frame = true;
  // No value means there is no source limit to report: a frozen picture, a title, or a source the
  // bin does not hold.
  EXPECT_EQ(trim_room(frozen, bin), std::nullopt);
  EXPECT_EQ(trim_room(title("t", secs(0), secs(1)), bin), std::nullopt);
  EXPECT_EQ(trim_room(media("x", secs(0), secs(1), secs(0), 1.0f, "missing"), bin), std::nullopt);
  EXPECT_EQ(trim_room(c, MediaBin{}), std::nullopt);
  const Clip past = media("p", secs(0), secs(12), secs(0));
  EXPECT_EQ(trim_room(past, bin)->tail, Time::ZERO) << "a clip past its source's end has no tail";
}

TEST(EditClips, FreshIdsAndReseed) {
  struct Case {
    const char* base;
    const char* expected;
  };
  // A number after the last dash is replaced by the counter, which is raised first, from 7 to 8.
  // The base is kept whole when nothing stands before the dash, when no digits follow it, or when
  // the number overflows. A plus sign counts as part of the number.
  for (const Case& c : {Case{"clip-3", "clip-8"},
                        {"clip", "clip-8"},
                        {"a-b", "a-b-8"},
                        {"-5", "-5-8"},
                        {"x-", "x--8"},
                        {"x-+4", "x-8"},
                        {"c-99999999999999999999", "c-99999999999999999999-8"}}) {
    Sequence s = lanes(0);
    s.next_id = 7;
    EXPECT_EQ(s.fresh_clip_id(c.base), c.expected) << c.base;
  }
  Sequence s = lanes(0);
  s.tracks.push_back(Track::create("t4", TrackKind::Video));
  s.tracks.push_back(Track::create("t1", TrackKind::Audio));
  Clip a = media("intro-12", secs(0), secs(1), secs(0));
  a.link_id = "l9";
  put(s, 0, a);
  put(s, 1, media("c-99999999999999999999", secs(0), secs(1), secs(0)));
  put(s, 1, media("-40", secs(0), secs(1), secs(0)));  // a leading dash is no number suffix
  s.next_id = 3;
  s.reseed_next_id();
  // The highest usable number wins: 12 from intro-12, over l9 and t4. The overflowing suffix and
  // -40 are passed over, and the next fresh id takes 13.
  EXPECT_EQ(s.next_id, 12u);
  EXPECT_EQ(s.fresh_clip_id("v"), "v-13");
}

TEST(EditClips, LinkGroupsAndSources) {
  Sequence s = lanes(2);
  Clip v = media("v", secs(0), secs(1), secs(0));
  Clip a = media("a", secs(0), secs(1), secs(0), 1.0f, "m2");
  Clip v2 = media("v2", secs(0), secs(1), secs(0));
  v.link_id = a.link_id = v2.link_id = "l1";
  put(s, 2, v2);
  put(s, 0, v);
  put(s, 1, a);
  put(s, 3, title("t", secs(0), secs(1)));
  // The order follows the tracks, not the order of insertion or the id asked for. An unlinked or
  // unknown id comes back alone.
  EXPECT_EQ(link_group_ids(s, "a"), (std::vector<std::string>{"v", "a", "v2"}));
  EXPECT_EQ(link_group_ids(s, "t"), (std::vector<std::string>{"t"}));
  EXPECT_EQ(link_group_ids(s, "nothing"), (std::vector<std::string>{"nothing"}));
  EXPECT_EQ(source_ids_in_use(s), (std::unordered_set<std::string>{"m1", "m2"}));
}

}  // namespace
}  // namespace quarn::core
