/*
 * Checks how a clip's source span, speed and start become a duration, an end and a sample count on
 * the timeline, and how an instant maps back to source time. The queries over tracks come next,
 * since they build on those values, followed by crop placement and the activity of effects. Tests
 * build their clips with the helper below or with the document's own constructors, and write
 * fields directly when they need a state the constructor refuses. They share no state, so their
 * order does not matter.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quarn/core/edit/track_queries.hpp"

using namespace quarn::core;

namespace {

// By default the clip plays source seconds 1 to 3 from time zero, which is 2 s at speed 1. The
// clips all get the id v-1 and the source m1, so a test that needs two distinct clips has to
// rename one.
Clip media(float speed, Time in = Time::create(1, 1), Time out = Time::create(3, 1), Time start = Time::ZERO) {
  Clip c = Clip::create("v-1", "m1", in, out, start);
  c.media()->speed = speed;
  return c;
}

}  // namespace

TEST(ClipTiming, DurationUnderSpeed) {
  struct Case {
    float speed;
    Time expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The duration is the 2 s of source divided by the speed: 0.5 gives 4 s. Zero, negative, NaN and
  // infinite speeds count as 1 and give 2 s. A speed of 250 is held to 100, and 2/100 is the
  // expected 1/50.
  const Case cases[] = {
      {2.0f, Time::create(1, 1)}, {0.5f, Time::create(4, 1)},    {1.0f, Time::create(2, 1)},
      {0.0f, Time::create(2, 1)}, {-1.0f, Time::create(2, 1)},   {std::nanf(""), Time::create(2, 1)},
      {inf, Time::create(2, 1)},  {250.0f, Time::create(1, 50)},
  };
  for (const Case& c : cases) EXPECT_EQ(media(c.speed).timeline_duration(), c.expected) << c.speed;
  // The division uses the 32-bit speed: 1/3 as a float is a little above 1/3.
  const Time third = media(1.0f / 3.0f).timeline_duration();
  EXPECT_LT(third, Time::create(6, 1));
  EXPECT_GT(third, Time::create(5999, 1000));
  // The clamp bound is the float nearest 0.01, slightly below it: a bit over 100 s.
  const Time slow = media(0.001f, Time::ZERO, Time::create(1, 1)).timeline_duration();
  EXPECT_GT(slow, Time::create(100, 1));
  // Small positive speeds are raised to the lower bound, while negative ones fall back to 1. The
  // sign therefore decides between a very slow clip and one at normal speed.
  EXPECT_EQ(media(0.001f).effective_speed(), 0.01f);
  EXPECT_EQ(media(1e-40f).effective_speed(), 0.01f) << "a positive subnormal counts as positive";
  EXPECT_EQ(media(-3.0f).effective_speed(), 1.0f);
}

TEST(ClipTiming, GeneratedAndFrozenClips) {
  // A still has no source span to divide by a speed; its own length of 5 s is its duration.
  Clip still = Clip::generated("s-1", StillContent{StillRef{"m2", Anchor::Center}, Time::create(5, 1)}, Time::ZERO);
  EXPECT_EQ(still.timeline_duration(), Time::create(5, 1));
  Clip frozen = media(2.0f, Time::create(1, 1), Time::create(3, 1), Time::create(10, 1));
  frozen.media()->freeze_frame = true;
  // Freezing keeps the duration that the span and speed give, 2 s at speed 2.
  EXPECT_EQ(frozen.timeline_duration(), Time::create(1, 1));
  // Half a second into the clip, normal play would have reached source second 2. A frozen clip
  // stays at src_in, which is 1.
  EXPECT_EQ(frozen.source_time_at(Time::create(21, 2)), Time::create(1, 1));
}

TEST(ClipTiming, ContainsAndSamples) {
  // The clip covers [1/3, 2/3) on the timeline, so its start is inside and its end is not.
  const Clip c = media(1.0f, Time::create(0, 1), Time::create(1, 3), Time::create(1, 3));
  EXPECT_TRUE(c.contains_time(Time::create(1, 3)));
  EXPECT_FALSE(c.contains_time(Time::create(2, 3)));
  // A third of a second at 48000 per second is exactly 16000 samples, which a duration rounded in
  // decimals could miss by one.
  EXPECT_EQ(c.timeline_sample_count(48000), 16000u);
  EXPECT_EQ(c.timeline_sample_count(0), 0u);
  // This clip runs from -1/2 to 1/2. Just the half after time zero is counted, 24000 samples
  // rather than 48000.
  const Clip before_zero = media(1.0f, Time::ZERO, Time::create(1, 1), Time::create(-1, 2));
  EXPECT_EQ(before_zero.timeline_sample_count(48000), 24000u);
  // With start and end both at zero, the clip does not hold even its own start.
  const Clip empty = media(1.0f, Time::create(2, 1), Time::create(2, 1));
  EXPECT_FALSE(empty.contains_time(Time::ZERO));
}

TEST(ClipTiming, ReversedSpanFromAFileIsEmptyNotACrash) {
  Clip c = media(1.0f);
  // Writing the fields bypasses the check in Clip::create, so the methods must cope with a span of
  // -3 s. They treat it as length zero, and local time is clamped to that.
  c.media()->src_in = Time::create(5, 1);
  c.media()->src_out = Time::create(2, 1);
  EXPECT_EQ(c.timeline_duration(), Time::ZERO);
  EXPECT_EQ(c.local_time(Time::create(3, 1)), Time::ZERO);
  Track t = Track::create("t1", TrackKind::Video);
  t.clips = CowVec<Clip>({c});
  EXPECT_EQ(local_time_in_track(t, "v-1", Time::create(3, 1)), Time::ZERO);
  // Clip::generated accepts a negative length, so the floor at zero is applied when the duration
  // is read.
  Clip negative = Clip::generated("g", TitleContent{Title{}, Time::create(-2, 1)}, Time::ZERO);
  EXPECT_EQ(negative.timeline_duration(), Time::ZERO);
}

TEST(ClipTiming, LocalTimeInTrack) {
  Track t = Track::create("t1", TrackKind::Video);
  t.clips = CowVec<Clip>({media(1.0f, Time::create(1, 1), Time::create(3, 1), Time::create(10, 1))});
  // Local time is clamped to the clip, which covers [10, 12): 5 gives 0, 10.5 gives 1/2, and 20
  // gives the full 2 s. An unknown id also gives 0, so the result alone does not tell a caller
  // whether the clip exists.
  EXPECT_EQ(local_time_in_track(t, "v-1", Time::create(5, 1)), Time::ZERO);
  EXPECT_EQ(local_time_in_track(t, "v-1", Time::create(21, 2)), Time::create(1, 2));
  EXPECT_EQ(local_time_in_track(t, "v-1", Time::create(20, 1)), Time::create(2, 1));
  EXPECT_EQ(local_time_in_track(t, "nope", Time::create(11, 1)), Time::ZERO);
}

TEST(ClipTiming, SourceTimeUnderThePlayhead) {
  Track t = Track::create("t1", TrackKind::Video);
  Clip a = media(2.0f, Time::create(2, 1), Time::create(12, 1), Time::create(10, 1));
  t.clips = CowVec<Clip>({a});
  std::vector<Track> tracks{t};
  // At speed 2 the clip fills [10, 15). At 11.5 it has played 1.5 s, which is 3 s of source, and 2
  // + 3 gives 5.
  EXPECT_EQ(source_time_under(tracks, "m1", Time::create(23, 2)), Time::create(5, 1));
  EXPECT_FALSE(source_time_under(tracks, "m1", Time::create(1, 1)));
  EXPECT_FALSE(source_time_under(tracks, "other", Time::create(23, 2)));
  // Two clips of the source under t: the later source time wins.
  Clip b = media(1.0f, Time::create(7, 1), Time::create(9, 1), Time::create(11, 1));
  b.id = "v-2";
  Track u = Track::create("t3", TrackKind::Video);
  u.clips = CowVec<Clip>({b});
  tracks.push_back(u);
  EXPECT_EQ(source_time_under(tracks, "m1", Time::create(23, 2)), Time::create(15, 2));
}

TEST(ClipTiming, EndsIdsAndPartitions) {
  // The first argument is a floor that comes back unchanged when there are no clips.
  EXPECT_EQ(clips_max_end(Time::create(3, 1), std::span<const Clip>{}), Time::create(3, 1));
  Track v = Track::create("t1", TrackKind::Video);
  Clip c1 = media(1.0f, Time::ZERO, Time::create(2, 1), Time::create(1, 1));
  c1.link_id = "l5";
  Clip c2 = media(1.0f, Time::ZERO, Time::create(1, 1));
  c2.id = "v-2";
  v.clips = CowVec<Clip>({c1, c2});
  Track a = Track::create("t2", TrackKind::Audio);
  std::vector<Track> tracks{v, a, Track::create("t3", TrackKind::Video)};
  EXPECT_EQ(clips_max_end(Time::ZERO, v.clips), Time::create(3, 1));
  EXPECT_EQ(clips_except_id(tracks, std::string("v-1")).size(), 1u);
  EXPECT_EQ(clips_except_id(tracks, std::nullopt).size(), 2u);
  IdSet links;
  // The second clip has no link, so it adds nothing to the set.
  collect_link_ids_of_clips(tracks, IdSet{"v-1", "v-2"}, links);
  EXPECT_EQ(links, IdSet{"l5"});
  IdSet sources;
  collect_source_ids(tracks, sources);
  EXPECT_EQ(sources, IdSet{"m1"});
  // The 4 is a running count to add to: v-2 matches once and zz matches nothing, which makes 5.
  EXPECT_EQ(count_clips_in_set(tracks, IdSet{"v-2", "zz"}, 4), 5u);
  auto [videos, audios] = partition_tracks_by_kind(tracks);
  ASSERT_EQ(videos.size(), 2u);
  // The split keeps track order within each kind, so t3 follows t1 although an audio track stood
  // between them.
  EXPECT_EQ(videos[1].id, "t3");
  EXPECT_EQ(audios.size(), 1u);

  Sequence s = Sequence::create("seq1", "S", RenderTarget::create_default());
  // Each entry draws from the sequence's counter, including the one that repeats key 1. The draws
  // are v-1, a-2 and v-3, and the last one for a key wins, so key 1 ends at v-3 and the counter at
  // 3.
  const auto parts = fresh_ids_for_split_parts({{1, "v-1"}, {2, "a-2"}, {1, "v-9"}}, s);
  EXPECT_EQ(parts.at(1), "v-3");
  EXPECT_EQ(parts.at(2), "a-2");
  EXPECT_EQ(s.next_id, 3u);
}

TEST(ClipTiming, FillFramePlacement) {
  Clip c = media(1.0f);
  c.crop = Animatable<Rect>::constant(Rect{0.25f, 0.25f, 0.5f, 0.5f});
  Clip zero = media(1.0f);
  zero.id = "v-2";
  // A width of zero would mean dividing by zero. It is raised to 0.000001 first, so the horizontal
  // scale is huge but finite, and the height is not affected.
  zero.crop = Animatable<Rect>::constant(Rect{0.0f, 0.0f, 0.0f, 1.0f});
  const Clip* clips[] = {&c, &zero};
  const auto full = [](const Clip&) { return Rect{0, 0, 1, 1}; };
  const auto out = fill_frame_placements(clips, Time::create(1, 1), full);
  ASSERT_EQ(out.size(), 2u);
  // A crop half as wide and half as high needs a scale of 2 to fill the frame. The crop is
  // centred, so the position stays at 0.
  EXPECT_EQ(out[0].scale, (std::array<float, 2>{2.0f, 2.0f}));
  EXPECT_EQ(out[0].position[0], 0.0f);
  EXPECT_EQ(out[0].position[1], 0.0f);
  EXPECT_EQ(out[1].scale[0], 1.0f / 0.000001f);
  EXPECT_EQ(out[1].scale[1], 1.0f);
  // A letterboxed picture: the rectangle's origin and size enter the position.
  const auto boxed = [](const Clip&) { return Rect{0.0f, 0.125f, 1.0f, 0.75f}; };
  const Clip* one[] = {&c};
  const auto b = fill_frame_placements(one, Time::ZERO, boxed);
  EXPECT_FLOAT_EQ(b[0].scale[1], 1.0f / 0.375f);
  const float s = 1.0f / 0.375f;
  // The picture is 0.75 high and half of it is kept, so 0.375 must grow to 1, a scale of about
  // 2.667. The terms are then 0.5 and 0.125 - 0.625, which cancel to about 0: a centred crop stays
  // centred.
  EXPECT_FLOAT_EQ(b[0].position[1], -(0.75f * s * 0.25f + (0.125f + (1.0f - s) * 0.75f * 0.5f)));
}

TEST(ClipTiming, RasterEffectActivity) {
  Effect blur = *new_effect_instance("blur", "b");
  blur.time_range = TimeRange::create(Time::create(1, 1), Time::create(2, 1));
  // The start of the range is inside it, while at 3 the effect is off. Without a range it applies
  // at the late instant tried below, and a disabled effect is off regardless.
  EXPECT_TRUE(raster_effect_active_at(blur, Time::create(1, 1)));
  EXPECT_FALSE(raster_effect_active_at(blur, Time::create(3, 1)));
  blur.time_range.reset();
  EXPECT_TRUE(raster_effect_active_at(blur, Time::create(99, 1)));
  blur.enabled = false;
  EXPECT_FALSE(raster_effect_active_at(blur, Time::ZERO));
  EXPECT_FALSE(raster_effect_active_at(*new_effect_instance("fade", "f"), Time::ZERO));
  EXPECT_FALSE(raster_effect_active_at(*new_effect_instance("eq", "e"), Time::ZERO));
  Effect unknown = blur;
  // The copy was taken after blur had been disabled. It must be enabled again, or the flag rather
  // than the unknown kind would explain the result.
  unknown.enabled = true;
  unknown.kind = "glow";
  EXPECT_FALSE(raster_effect_active_at(unknown, Time::ZERO));
}

TEST(ClipTiming, ContainsTimeAgreesWithTheEndAtEveryEdge) {
  // The search through a track compares against the end without building it; these
  // are the values where building it rounds, saturates or reduces.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Two entries differ in speed alone: the span of 3 s lasts 1.5 s at speed 2, while speed 0
  // counts as 1 and keeps 3 s.
  std::vector<Clip> clips = {
      media(1.0f, Time::ZERO, Time::create(3, 1), Time::create(5, 1)),
      media(1.0f, Time::create(1, 3), Time::create(7, 4), Time::create(2, 5)),
      media(1.0f, Time::create(1, 999983), Time::create(2, 1000003), Time::create(1, 65521)),  // lcm past 32 bits
      media(1.0f, Time::create(kMin, 1), Time::create(kMax, 1), Time::ZERO),                   // span saturates
      media(1.0f, Time::ZERO, Time::create(kMax - 1, 7), Time::create(kMax - 5, 3)),           // end saturates
      media(1.0f, Time::create(4, 1), Time::create(4, 1), Time::create(1, 2)),                 // empty
      media(2.0f, Time::create(1, 3), Time::create(10, 3), Time::create(1, 7)),
      media(0.0f, Time::create(1, 3), Time::create(10, 3), Time::create(1, 7)),
      media(1.0f, Time::create(kMin, 3), Time::create(kMin + 9, 3), Time::create(kMax / 2, 5)),
  };
  Clip reversed = media(1.0f, Time::ZERO, Time::create(1, 1), Time::create(1, 1));
  reversed.media()->src_out = Time::create(kMin, 1);  // as a file may hold it
  clips.push_back(reversed);
  for (const Time length : {Time::create(5, 6), Time::create(-1, 2), Time::ZERO, Time::create(kMax, 4294967291u)}) {
    Clip c = media(1.0f, Time::ZERO, Time::create(1, 1), Time::create(1, 4294967291u));
    // Replacing the content turns the clip into a still but leaves its start at 1/4294967291. With
    // the last length, start and length add up to a numerator of 2^63, one too many for 64 bits.
    c.content = StillContent{};
    std::get<StillContent>(c.content).length = length;
    clips.push_back(c);
  }
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const Clip& c = clips[i];
    const Time start = c.timeline_start;
    const Time end = c.timeline_end();
    const Time nano = Time::create(1, 1'000'000'000);
    // The last probe lies about 0.23 ns before the end, closer than the nanosecond probes, so it
    // catches an end that moved by less than a nanosecond.
    const Time probes[] = {start,
                           end,
                           end - nano,
                           end + nano,
                           start - nano,
                           Time::ZERO,
                           Time{kMax, 1},
                           Time{kMin, 1},
                           Time::create(kMax, 4294967295u),
                           end - Time::create(1, 4294967295u)};
    for (const Time t : probes) {
      // The expected side really builds the end by addition, with its rounding and saturation, and
      // contains_time must agree with that value rather than with the exact sum.
      EXPECT_EQ(c.contains_time(t), t >= start && t < start + c.timeline_duration())
          << "clip " << i << " at " << t.num << "/" << t.den;
    }
  }
}
