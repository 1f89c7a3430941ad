/*
 * Checks how a sequence arranges its tracks in lanes, where lane n is the video track at index 2n
 * and the audio track at 2n + 1. The tests add, insert, remove and repair lanes and look for free
 * room in them, and the pairing has to survive each change. The last two read from a sequence:
 * labels, end time, clips at a time, and markers. Spans are half-open, so clips that only touch do
 * not collide.
 */
#include <gtest/gtest.h>

#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::lanes;
using fixtures::media;
using fixtures::put;
using fixtures::secs;

// Gives the ids in track order, so one comparison checks both which tracks are left and how they
// are arranged.
std::vector<std::string> track_ids(const Sequence& s) {
  std::vector<std::string> out;
  for (const Track& t : s.tracks) out.push_back(t.id);
  return out;
}

TEST(EditLanes, AppendAndInsertKeepPairsAndNumberVideoFirst) {
  Sequence s = lanes(2);
  // The result is a lane index, not a track index: lane 2 is made of tracks 4 and 5.
  EXPECT_EQ(append_lane(s), 2u);
  ASSERT_EQ(s.tracks.size(), 6u);
  EXPECT_EQ(s.tracks[4].id, "t5");
  EXPECT_EQ(s.tracks[5].id, "t6");
  EXPECT_EQ(s.tracks[4].kind, TrackKind::Video);
  EXPECT_EQ(s.tracks[5].kind, TrackKind::Audio);
  EXPECT_EQ(s.tracks[4].gain, 1.0f);

  Sequence two = lanes(2);
  EXPECT_EQ(insert_lane(two, 0), 0u);
  // Ids come from the counter and not from the position, so the lane inserted in front is t5 and
  // t6 and the existing tracks keep their names.
  EXPECT_EQ(track_ids(two), (std::vector<std::string>{"t5", "t6", "t1", "t2", "t3", "t4"}));
  // The index is limited to the lane count, here 3, so the new video track is at index 6.
  EXPECT_EQ(insert_lane(two, 99), 3u);  // past the end appends
  EXPECT_EQ(two.tracks[6].id, "t7");
}

TEST(EditLanes, FreeLane) {
  Sequence s = lanes(2);
  put(s, 1, media("a", secs(0), secs(5), secs(0)));
  const std::vector<TrackKind> both{TrackKind::Video, TrackKind::Audio};
  const std::vector<TrackKind> audio{TrackKind::Audio};
  // A lane is free only if its tracks of all the kinds asked for are free. The audio clip on track
  // 1 blocks lane 0 for both requests, as each includes audio.
  EXPECT_EQ(free_lane(s, both, secs(1), secs(2)), 1u);
  EXPECT_EQ(free_lane(s, audio, secs(1), secs(2)), 1u);
  EXPECT_EQ(free_lane(s, both, secs(5), secs(2)), 0u) << "a clip ending at the span start does not block";
  s.tracks[2].locked = true;
  EXPECT_EQ(free_lane(s, both, secs(1), secs(2)), 1u) << "locks are not consulted";
  put(s, 3, media("b", secs(0), secs(5), secs(0)));
  // The audio of lane 1 is now busy as well. The search reports failure and adds no lane; that is
  // left to the caller.
  EXPECT_EQ(free_lane(s, both, secs(1), secs(2)), std::nullopt);
  // With no kinds to check nothing can block, so the first lane is the answer, provided there is
  // one.
  EXPECT_EQ(free_lane(lanes(0), {}, secs(0), secs(1)), std::nullopt);
  EXPECT_EQ(free_lane(lanes(1), {}, secs(0), secs(1)), 0u);
}

TEST(EditLanes, VideoTrackForSpan) {
  {
    Sequence s = lanes(3);
    put(s, 2, media("busy", secs(0), secs(5), secs(0)));
    // The result is a track index. t3 holds a clip from 0 to 5 s, so the span from 1 to 2 s goes
    // to the free video track above it.
    EXPECT_EQ(video_track_for_span(s, std::string_view("t3"), secs(1), secs(1)), 0u) << "busy preferred falls back";
    EXPECT_EQ(s.tracks.size(), 6u);
    EXPECT_EQ(video_track_for_span(s, std::string_view("t5"), secs(1), secs(1)), 4u) << "a free preferred track";
  }
  {
    Sequence s = lanes(2);
    put(s, 0, media("top", secs(0), secs(5), secs(0)));
    EXPECT_EQ(video_track_for_span(s, std::nullopt, secs(1), secs(1)), 0u);
    // New clips go above what is already visible in the span. A free track lower down would hide
    // the clip behind the busy one, so a lane is inserted at the front.
    EXPECT_EQ(s.tracks.size(), 6u) << "a new top lane even though track 2 is free";
    EXPECT_EQ(s.tracks[0].id, "t5");
  }
  {
    Sequence s = lanes(3);
    s.tracks[0].locked = true;
    put(s, 2, media("busy", secs(0), secs(5), secs(0)));
    // The locked track 0 cannot be used and track 4 is below the busy one, which leaves a new
    // lane, 6 + 2 = 8 tracks.
    EXPECT_EQ(video_track_for_span(s, std::nullopt, secs(1), secs(1)), 0u);
    EXPECT_EQ(s.tracks.size(), 8u) << "track 4 lies below the first busy video track";
  }
  {
    Sequence s = lanes(0);
    // With no tracks at all, a whole lane is made and its video track returned.
    EXPECT_EQ(video_track_for_span(s, std::nullopt, secs(0), secs(1)), 0u);
    EXPECT_EQ(s.tracks.size(), 2u);
  }
}

TEST(EditLanes, RemoveLaneRefusals) {
  Sequence one = lanes(1);
  // The last lane is kept, so a sequence is not left without tracks by this call.
  EXPECT_FALSE(remove_lane(one, 0));
  Sequence s = lanes(2);
  // Lanes 0 and 1 exist, so index 2 is out of range and refused.
  EXPECT_FALSE(remove_lane(s, 2));
  s.tracks[3].locked = true;
  // Track 3 is the audio half of lane 1; a lock on either half protects the pair.
  EXPECT_FALSE(remove_lane(s, 1));
  EXPECT_EQ(s.tracks.size(), 4u);
  EXPECT_TRUE(remove_lane(s, 0));
  EXPECT_EQ(track_ids(s), (std::vector<std::string>{"t3", "t4"}));
}

TEST(EditLanes, RemoveEmptyLanes) {
  Sequence s = lanes(4);
  put(s, 3, media("x", secs(0), secs(1), secs(0)));
  remove_empty_lanes(s);
  // Lane 1 stays because of its audio clip alone, and its empty video track t3 stays with it to
  // keep the pair.
  EXPECT_EQ(track_ids(s), (std::vector<std::string>{"t3", "t4"}));

  Sequence empty = lanes(4);
  remove_empty_lanes(empty);
  // When every lane is empty the first one is kept.
  EXPECT_EQ(track_ids(empty), (std::vector<std::string>{"t1", "t2"}));

  Sequence locked = lanes(3);
  locked.tracks[2].locked = true;
  remove_empty_lanes(locked);
  EXPECT_EQ(track_ids(locked), (std::vector<std::string>{"t3", "t4"})) << "the locked lane stays, lane 0 goes";
}

TEST(EditLanes, NormalizeLanes) {
  // Builds tracks in an order that breaks the pairing, which lanes() would not give. The counter
  // starts at 10, so a track added by the repair is recognisable as t11.
  auto with_kinds = [](std::vector<TrackKind> kinds) {
    Sequence s = lanes(0);
    int n = 0;
    for (TrackKind k : kinds) s.tracks.push_back(Track::create("k" + std::to_string(++n), k));
    s.next_id = 10;
    return s;
  };
  Sequence a = with_kinds({TrackKind::Video, TrackKind::Video, TrackKind::Audio});
  normalize_lanes(a);
  // The first video is paired with the first audio, k1 with k3. The second video, k2, has no
  // partner and gets a new audio track.
  EXPECT_EQ(track_ids(a), (std::vector<std::string>{"k1", "k3", "k2", "t11"}));
  EXPECT_EQ(a.tracks[3].kind, TrackKind::Audio);

  Sequence b = with_kinds({TrackKind::Audio});
  normalize_lanes(b);
  // The missing half is put in front, because video has to be at the even index.
  EXPECT_EQ(track_ids(b), (std::vector<std::string>{"t11", "k1"}));
  EXPECT_EQ(b.tracks[0].kind, TrackKind::Video);

  Sequence c = with_kinds({TrackKind::Video, TrackKind::Audio});
  put(c, 0, media("x", secs(0), secs(1), secs(0)));
  const Sequence before = c;
  normalize_lanes(c);
  EXPECT_EQ(c, before);
  // Sharing the clip storage shows that nothing was written: a copy that is merely equal would
  // pass the comparison above but not this one. The counter is not used up either.
  EXPECT_TRUE(c.tracks[0].clips.shares_with(before.tracks[0].clips));
  EXPECT_EQ(c.next_id, 10u);

  Sequence none = with_kinds({});
  normalize_lanes(none);
  EXPECT_TRUE(none.tracks.empty());
}

TEST(EditLanes, LabelsEndsIdsAndClipLookups) {
  Sequence s = lanes(3);
  // The number is the lane's, counted from 1: index 3 / 2 + 1 = 2. An index past the tracks gives
  // an empty label.
  EXPECT_EQ(track_label(s, 3), "Audio 2");
  EXPECT_EQ(track_label(s, 0), "Video 1");
  EXPECT_EQ(track_label(s, 7), "");
  s.tracks[2].kind = TrackKind::Audio;
  EXPECT_EQ(track_label(s, 2), "Audio 2") << "the kind decides the word";

  EXPECT_EQ(end_time(s), Time::ZERO);
  put(s, 0, media("a", secs(0), secs(2), secs(0)));
  put(s, 0, media("b", secs(0), secs(2), secs(2)));
  put(s, 5, media("c", secs(0), secs(3), secs(1)));
  s.tracks[5].locked = true;
  // Both b and c end at 4 s. The id list includes c although its track is locked.
  EXPECT_EQ(end_time(s), secs(4));
  EXPECT_EQ(all_clip_ids(s), (std::vector<std::string>{"a", "b", "c"}));

  // At 2 s, a has just ended and b begins, so the answer is the second clip and there is no moment
  // with two.
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(2)), 1u) << "a clip's end is not inside it";
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(4)), std::nullopt);
  EXPECT_EQ(clip_index_at(s.tracks[0], secs(0)), 0u);
  EXPECT_TRUE(overlaps_span(s.tracks[0], secs(3), secs(5)));
  EXPECT_FALSE(overlaps_span(s.tracks[0], secs(4), secs(5)));
}

TEST(EditLanes, Markers) {
  Sequence s = lanes(1);
  // The list is deliberately out of time order and has equal times, so the lookups have to compare
  // times and settle ties.
  for (auto [id, t] :
       {std::pair{"m2", secs(2)}, {"m5a", secs(5)}, {"m5b", secs(5)}, {"m3a", secs(3)}, {"m3b", secs(3)}}) {
    s.markers.push_back(Marker{id, t, ""});
  }
  ASSERT_NE(marker_before(s, secs(6)), nullptr);
  // Among markers at the same time, the search back takes the later one in the list, and the
  // search forward takes the earlier, m3a before m3b.
  EXPECT_EQ(marker_before(s, secs(6))->id, "m5b");
  EXPECT_EQ(marker_after(s, secs(1))->id, "m2");
  EXPECT_EQ(marker_after(s, secs(2))->id, "m3a") << "a marker exactly at t is skipped";
  EXPECT_EQ(marker_after(s, secs(5)), nullptr);
  // The marker at exactly 2 s does not count, so repeated jumps cannot stick on the marker under
  // the playhead.
  EXPECT_EQ(marker_before(s, secs(2)), nullptr);
}

}  // namespace
}  // namespace quarn::core
