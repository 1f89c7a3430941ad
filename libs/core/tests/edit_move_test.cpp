/*
 * Checks moving, copying, pasting, duplicating and linking clips as groups. A move first collects
 * the ids that go together, then plans a new track and start for each, and applies the plan only
 * if the whole group fits; one refused clip stops the move. Copying yields entries that can be
 * pasted into another sequence, where new ids and link groups come from the sequence's counter.
 * The tests compare track contents in order, since clips have to stay sorted by start.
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

using Ids = std::vector<std::string>;

// Three lanes; a linked pair v/a on lane 1 over [2, 4), a loose clip x on lane 0.
Sequence three_lanes() {
  Sequence s = lanes(3);
  Clip v = media("v", secs(0), secs(2), secs(2));
  Clip a = media("a", secs(0), secs(2), secs(2));
  v.link_id = a.link_id = "l1";
  put(s, 2, v);
  put(s, 3, a);
  put(s, 0, media("x", secs(0), secs(2), secs(0)));
  // Set above the numbers in use, so the first id made afterwards carries 11.
  s.next_id = 10;
  return s;
}

TEST(EditMove, GroupIds) {
  const Sequence s = three_lanes();
  // The dragged clip comes first, then the rest of the selection without repeating it, then link
  // partners. With the last argument true, the partners are left out.
  EXPECT_EQ(group_move_ids(s, std::string_view("v"), Ids{"x", "v"}, false), (Ids{"v", "x", "a"}));
  EXPECT_EQ(group_move_ids(s, std::string_view("v"), Ids{"x"}, true), (Ids{"v", "x"}));
  EXPECT_EQ(group_move_ids(s, std::nullopt, Ids{"a"}, false), (Ids{"a", "v"}));
}

TEST(EditMove, PlanRefusals) {
  Sequence s = three_lanes();
  EXPECT_EQ(plan_group_move(s, "v", {}, 1, secs(2), false), std::nullopt) << "video onto an audio track";
  s.tracks[4].locked = true;
  EXPECT_EQ(plan_group_move(s, "v", {}, 4, secs(2), false), std::nullopt) << "onto a locked track";
  s.tracks[4].locked = false;
  Sequence early = three_lanes();
  // A third member of the link group, starting at 1 s, earlier than the dragged v at 2 s.
  Clip& y = put(early, 4, media("y", secs(0), secs(1), secs(1)));
  y.link_id = "l1";
  // Moving v from 2 to 0.5 s shifts the group by -1.5 s, which would put y at -0.5 s. A shift of
  // -1 s puts it at 0, which is allowed.
  EXPECT_EQ(plan_group_move(early, "v", {}, 2, secs(1, 2), false), std::nullopt)
      << "the partner y would start before 0";
  EXPECT_TRUE(plan_group_move(early, "v", {}, 2, secs(1), false)) << "the partner y starts at 0 exactly";
  // An id that does not exist refuses the whole plan, even when it is only in the selection.
  EXPECT_EQ(plan_group_move(s, "v", Ids{"ghost"}, 2, secs(3), false), std::nullopt) << "an unknown selected id";
  EXPECT_EQ(plan_group_move(s, "ghost", {}, 2, secs(3), false), std::nullopt);

  // Lane 2 to lane 0 while a partner sits on lane 1: the partner would need lane -1.
  Sequence up = three_lanes();
  Clip z = media("z", secs(0), secs(1), secs(5));
  z.link_id = "l1";
  put(up, 4, z);
  // The dragged clip goes up two lanes, and its partners v and a on lane 1 would have to do the
  // same.
  EXPECT_EQ(plan_group_move(up, "z", {}, 0, secs(5), false), std::nullopt);

  Sequence lockedp = three_lanes();
  lockedp.tracks[3].locked = true;
  EXPECT_EQ(plan_group_move(lockedp, "v", {}, 2, secs(6), false), std::nullopt) << "partner on a locked track";
  EXPECT_TRUE(plan_group_move(lockedp, "v", {}, 2, secs(6), true)) << "alone leaves the partner";
  Sequence lockedd = three_lanes();
  lockedd.tracks[5].locked = true;
  // v moves one lane down to track 4, so its audio has to go from track 3 to track 5.
  EXPECT_EQ(plan_group_move(lockedd, "v", {}, 4, secs(2), false), std::nullopt) << "the partner's new track is locked";
}

TEST(EditMove, OverlapAndTouching) {
  Sequence s = three_lanes();
  EXPECT_TRUE(move_clips(s, "v", {}, 0, secs(2), false)) << "x ends exactly at the new start";
  EXPECT_EQ(ids_on(s.tracks[0]), (Ids{"x", "v"}));
  // The partner follows by the same one lane and zero seconds, so a lands on the audio track of
  // lane 0.
  EXPECT_EQ(ids_on(s.tracks[1]), (Ids{"a"}));
  EXPECT_TRUE(s.tracks[2].clips.empty());
  Sequence t = three_lanes();
  const Sequence before = t;
  // From 1 to 3 s, v would overlap x, which ends at 2 s. The comparison below shows that no part
  // of the group moved.
  EXPECT_FALSE(move_clips(t, "v", {}, 0, secs(1), false));
  EXPECT_EQ(t, before);
  Sequence u = three_lanes();
  put(u, 0, media("y", secs(0), secs(1), secs(6)));
  EXPECT_TRUE(move_clips(u, "v", {}, 0, secs(4), false)) << "v ends exactly where y starts";
  EXPECT_EQ(ids_on(u.tracks[0]), (Ids{"x", "v", "y"}));
  // The same touches on a track whose clips overlap (as a project file may hold them),
  // where every clip is checked rather than those a search finds.
  Sequence o = three_lanes();
  // w runs from 1 to 3 s and so overlaps x, which ends at 2 s. On such a track a search by start
  // time alone would not find all neighbours.
  put(o, 0, media("w", secs(0), secs(2), secs(1)));
  put(o, 0, media("y", secs(0), secs(1), secs(5)));
  EXPECT_TRUE(move_clips(o, "v", {}, 0, secs(3), false)) << "w ends where v starts, v ends where y starts";
  EXPECT_EQ(ids_on(o.tracks[0]), (Ids{"x", "w", "v", "y"}));

  // Two clips of one track moved by one delta are not checked against each other.
  Sequence row = lanes(1);
  put(row, 0, media("p", secs(0), secs(2), secs(0)));
  put(row, 0, media("q", secs(0), secs(2), secs(2)));
  // Moved by 1 s, p covers 1 to 3 s and runs into the place q held before the move. That must not
  // count as a collision, as q moves away by the same step.
  EXPECT_TRUE(move_clips(row, "p", Ids{"q"}, 0, secs(1), false));
  EXPECT_EQ(row.tracks[0].clips[0].timeline_start, secs(1));
  EXPECT_EQ(row.tracks[0].clips[1].timeline_start, secs(3));
}

TEST(EditMove, LinkedPairFollowsAcrossLanesAndNewLanes) {
  Sequence s = three_lanes();
  // The shift is worked out from v, one lane down and 3 s later, and applied to a, which goes to
  // track 5 at 5 s.
  EXPECT_TRUE(move_clips(s, "v", {}, 4, secs(5), false));
  EXPECT_EQ(ids_on(s.tracks[4]), (Ids{"v"}));
  EXPECT_EQ(ids_on(s.tracks[5]), (Ids{"a"}));
  EXPECT_EQ(clip_by_id(s, "a")->timeline_start, secs(5));

  // A track index past the end asks for a new lane. Both clips share that lane, so the sequence
  // grows by two tracks and not by four.
  EXPECT_TRUE(move_clips(s, "v", {}, 99, secs(5), false));
  ASSERT_EQ(s.tracks.size(), 8u) << "one new lane at the end";
  EXPECT_EQ(ids_on(s.tracks[6]), (Ids{"v"}));
  EXPECT_EQ(ids_on(s.tracks[7]), (Ids{"a"}));

  const auto plan = plan_group_move(s, "v", {}, 0, secs(2), true);
  ASSERT_TRUE(plan);
  // Moving alone, v is the only entry, although a is still linked to it.
  EXPECT_EQ(*plan, (std::vector<PlannedMove>{{"v", 0, secs(2), TrackKind::Video}}));
  EXPECT_EQ(ids_on(s.tracks[6]), (Ids{"v"})) << "planning changes nothing";
}

TEST(EditMove, CopyPasteKeepsSpacingAndRenewsLinks) {
  Sequence s = lanes(2);
  Clip v = media("v", secs(0), secs(1), secs(10));
  Clip a = media("a", secs(0), secs(1), secs(12));
  v.link_id = a.link_id = "l1";
  put(s, 0, v);
  put(s, 1, a);
  s.next_id = 10;
  // The order of the request does not matter, and an id that is not found is left out without an
  // error.
  const auto entries = copy_clips_by_id(s, Ids{"a", "v", "nothing"});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].clip.id, "v") << "sequence order";
  EXPECT_EQ(entries[1].track_kind, TrackKind::Audio);

  // The counter gives 11 to v, 12 to the new link when its first member is pasted, and 13 to a.
  EXPECT_EQ(paste_clips(s, entries, secs(3)), (Ids{"v-11", "a-13"}));
  // The earliest entry lands on the paste time and the others keep their distance: v goes from 10
  // to 3 s, a from 12 to 5 s.
  EXPECT_EQ(clip_by_id(s, "v-11")->timeline_start, secs(3));
  EXPECT_EQ(clip_by_id(s, "a-13")->timeline_start, secs(5));
  // A new link id joins the copies to each other; with the old l1 they would follow the originals
  // in later moves.
  EXPECT_EQ(clip_by_id(s, "v-11")->link_id, "l12");
  EXPECT_EQ(clip_by_id(s, "a-13")->link_id, "l12");
  paste_clips(s, entries, secs(20));
  EXPECT_EQ(clip_by_id(s, "v-14")->link_id, "l15") << "a second paste is a second group";
  EXPECT_EQ(ids_on(s.tracks[0]), (Ids{"v-11", "v", "v-14"})) << "kept sorted";
  EXPECT_TRUE(paste_clips(s, {}, secs(0)).empty());
}

TEST(EditMove, PasteFallsBackToATrackOfTheSameKind) {
  // The entries remember tracks 6 and 7, which the smaller sequences below do not have.
  Sequence from = lanes(4);
  put(from, 6, media("v", secs(0), secs(1), secs(0)));
  put(from, 7, media("a", secs(0), secs(1), secs(0)));
  const auto entries = copy_clips_by_id(from, Ids{"v", "a"});

  Sequence two = lanes(2);
  paste_clips(two, entries, secs(1));
  EXPECT_EQ(two.tracks[0].clips.size(), 1u) << "the video entry of track 6 goes to track 0";
  EXPECT_EQ(two.tracks[1].clips.size(), 1u) << "the audio entry never lands on a video track";

  Sequence crossed = lanes(2);
  ClipboardEntry wrong_place = entries[1];
  // The index exists but belongs to the wrong kind, so checking the range is not enough; the kind
  // has to match too.
  wrong_place.track_index = 2;  // a video track here
  paste_clips(crossed, std::span(&wrong_place, 1), secs(0));
  EXPECT_TRUE(crossed.tracks[2].clips.empty());
  EXPECT_EQ(crossed.tracks[1].clips.size(), 1u) << "the first audio track instead";

  Sequence empty = lanes(0);
  // Passes the audio entry alone. A lane is made as a pair, so a video track appears as well and
  // stays empty.
  paste_clips(empty, std::span(entries).subspan(1), secs(1));
  ASSERT_EQ(empty.tracks.size(), 2u) << "a new lane for the audio clip";
  EXPECT_EQ(empty.tracks[1].clips.size(), 1u);
  EXPECT_TRUE(empty.tracks[0].clips.empty());

  Sequence locked = lanes(1);
  locked.tracks[0].locked = true;
  // The only video track is locked. The clip is not pasted, and the list holds just the ids of
  // clips that were.
  EXPECT_EQ(paste_clips(locked, std::span(entries).first(1), secs(0)), Ids{});
}

TEST(EditMove, DuplicateAndLinks) {
  Sequence s = lanes(1);
  Clip v = media("v", secs(0), secs(2), secs(1));
  Clip a = media("a", secs(0), secs(2), secs(1));
  v.link_id = a.link_id = "l1";
  put(s, 0, v);
  put(s, 1, a);
  s.next_id = 4;
  // The counter runs 5 for v, 6 for the shared link, 7 for a.
  EXPECT_EQ(duplicate_clips(s, Ids{"v", "a"}), (Ids{"v-5", "a-7"}));
  // The copy starts where the original ends, 1 + 2 = 3 s.
  EXPECT_EQ(clip_by_id(s, "v-5")->timeline_start, secs(3));
  EXPECT_EQ(clip_by_id(s, "v-5")->link_id, "l6");
  EXPECT_EQ(clip_by_id(s, "a-7")->link_id, "l6");
  EXPECT_EQ(clip_by_id(s, "v")->link_id, "l1");

  const std::uint64_t counter = s.next_id;
  EXPECT_EQ(link_clips(s, Ids{"v"}), std::nullopt);
  // Two ids are given but only one clip exists, which is too few for a link. The counter is
  // compared to show that a refused call uses up no number.
  EXPECT_EQ(link_clips(s, Ids{"v", "ghost"}), std::nullopt);
  EXPECT_EQ(s.next_id, counter);
  EXPECT_EQ(link_clips(s, Ids{"v", "a", "v-5"}), "l8");
  // Track 0 comes first with v and v-5 in order of time, then a on track 1. The clips leave their
  // earlier groups when they join this one.
  EXPECT_EQ(link_group_ids(s, "v"), (Ids{"v", "v-5", "a"}));
  EXPECT_EQ(clip_by_id(s, "a-7")->link_id, "l6") << "left alone in its old group";

  // The result counts clips that had a link to lose: the unknown id adds nothing, and a second
  // call on v-5 returns 0.
  EXPECT_EQ(unlink_clips(s, Ids{"v-5", "a-7", "ghost"}), 2u);
  EXPECT_EQ(link_group_ids(s, "v"), (Ids{"v", "a"}));
  EXPECT_EQ(unlink_clips(s, Ids{"v-5"}), 0u);

  s.tracks[0].locked = true;
  // A duplicate would have to go on the locked track, so none is made. Unlinking moves nothing, so
  // the lock does not stop it.
  EXPECT_EQ(duplicate_clips(s, Ids{"v"}), Ids{});
  EXPECT_EQ(unlink_clips(s, Ids{"v"}), 1u) << "links ignore the lock";
}

}  // namespace
}  // namespace quarn::core
