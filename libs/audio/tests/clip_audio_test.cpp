/*
 * Checks the step from a timeline clip to the segment the mixer plays. Times in fractions of a
 * second become sample positions at the given rate, while fades, gain and speed become plain
 * numbers or automation points. A callback tells which source buffers are loaded, and that decides
 * between a stretched render and the media itself. The last test picks clips by id across several
 * tracks.
 */
#include "quarn/audio/clip_audio.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace quarn::audio {
namespace {

using core::Animatable;
using core::Clip;
using core::CowVec;
using core::Interpolation;
using core::Keyframe;
using core::Time;
using core::TitleContent;
using core::Track;
using core::TrackKind;

// Answers no for each key, so a segment falls back to the media itself.
const HasAudioBuffer kNothingLoaded = [](const std::string&) { return false; };

// Takes the timeline start first, whereas Clip::create takes it last.
Clip media_clip(Time start, Time src_in, Time src_out) { return Clip::create("c1", "m1", src_in, src_out, start); }

TEST(ClipAudioSegment, PlacesTheClipOnTheSampleGrid) {
  // At 48000 Hz the start of 1/2 s is sample 24000, the source begins at 1/4 s or 12000, and 5/4 -
  // 1/4 = 1 s gives a length of 48000.
  const Clip c = media_clip(Time::create(1, 2), Time::create(1, 4), Time::create(5, 4));
  const auto s = audio_segment(c, 3, 1.0f, 48000, kNothingLoaded);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->clip_id, "c1");
  EXPECT_EQ(s->source_key, "m1");
  EXPECT_EQ(s->track_index, 3u);
  EXPECT_EQ(s->start_sample, 24000u);
  EXPECT_EQ(s->length, 48000u);
  EXPECT_EQ(s->source_offset, 12000u);
  EXPECT_EQ(s->rate_factor, 1.0f);
  EXPECT_EQ(s->fade_in, 240u);  // the default 5 ms
  EXPECT_EQ(s->fade_out, 240u);
  EXPECT_TRUE(s->gain_points.empty());
  EXPECT_EQ(s->cursor, 0u);
}

TEST(ClipAudioSegment, FadesCapAtHalfAndZeroRateGivesZeros) {
  Clip c = media_clip(Time::ZERO, Time::ZERO, Time::create(1000, 48000));
  // Each fade asks for 48000 samples of a clip that has 1000, so each is cut to 500 and the two
  // meet without overlapping.
  c.fade_in = Time::create(1, 1);
  c.fade_out = Time::create(1, 1);
  auto s = audio_segment(c, 0, 1.0f, 48000, kNothingLoaded);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->length, 1000u);
  EXPECT_EQ(s->fade_in, 500u);
  EXPECT_EQ(s->fade_out, 500u);
  // A rate of 0 still yields a segment, with its positions and lengths at 0.
  s = audio_segment(c, 0, 1.0f, 0, kNothingLoaded);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->length, 0u);
  EXPECT_EQ(s->fade_in, 0u);
  EXPECT_EQ(s->start_sample, 0u);
}

TEST(ClipAudioSegment, GainTable) {
  struct Case {
    float clip_gain;
    float factor;
    float expected;
  };
  // The gain is the clip's times the factor, 0.5 * 2 = 1; a negative or NaN clip gain gives
  // silence.
  for (const Case& k : {Case{0.5f, 2.0f, 1.0f}, Case{-1.0f, 1.0f, 0.0f}, Case{std::nanf(""), 1.0f, 0.0f}}) {
    Clip c = media_clip(Time::ZERO, Time::ZERO, Time::create(1, 1));
    c.gain = Animatable<float>::constant(k.clip_gain);
    const auto s = audio_segment(c, 0, k.factor, 48000, kNothingLoaded);
    EXPECT_EQ(s->gain, k.expected) << k.clip_gain;
    EXPECT_TRUE(s->gain_points.empty());
  }
  Clip c = media_clip(Time::ZERO, Time::ZERO, Time::create(2, 1));
  // The ramp runs from 0 at -1 s to 1 at 1 s, so it is at 0.5 when the clip starts; that value
  // becomes the point at sample 0.
  c.gain = Animatable<float>::keyframed({Keyframe<float>{Time::create(-1, 1), 0.0f, Interpolation::Linear},
                                         Keyframe<float>{Time::create(1, 1), 1.0f, Interpolation::Linear}});
  const auto s = audio_segment(c, 0, 0.7f, 48000, kNothingLoaded);
  EXPECT_EQ(s->gain, 0.7f);  // a keyframed gain acts through its points only
  EXPECT_EQ(s->gain_points, (std::vector<AutomationPoint>{{0, 0.5f}, {48000, 1.0f}}));
}

TEST(ClipAudioSegment, StretchedRenderReplacesTheSourceWhenLoaded) {
  Clip c = media_clip(Time::ZERO, Time::create(1, 4), Time::create(9, 4));
  c.media()->speed = 2.0f;
  c.media()->preserve_pitch = true;
  const auto key = stretch_key(c, 48000);
  ASSERT_TRUE(key);
  // The key holds the media id, both source times as fractions and the rate.
  EXPECT_EQ(*key, "m1#s#1_4#9_4#48000");
  const HasAudioBuffer loaded = [&](const std::string& k) { return k == *key; };
  auto s = audio_segment(c, 0, 1.0f, 48000, loaded);
  EXPECT_EQ(s->source_key, *key);
  // The render already starts at the source in point and has the speed applied, hence offset 0 and
  // factor 1. Without it the media plays from 1/4 s at factor 2.
  EXPECT_EQ(s->source_offset, 0u);
  EXPECT_EQ(s->rate_factor, 1.0f);
  s = audio_segment(c, 0, 1.0f, 48000, kNothingLoaded);
  EXPECT_EQ(s->source_key, "m1");
  EXPECT_EQ(s->source_offset, 12000u);
  EXPECT_EQ(s->rate_factor, 2.0f);
  // A NaN speed gives no key and plays at normal speed.
  c.media()->speed = std::nanf("");
  EXPECT_FALSE(stretch_key(c, 48000));
  EXPECT_EQ(audio_segment(c, 0, 1.0f, 48000, kNothingLoaded)->rate_factor, 1.0f);
}

TEST(ClipAudioSegment, GeneratedClipsMakeNoSound) {
  const Clip title = Clip::generated("t1", TitleContent{}, Time::ZERO);
  EXPECT_FALSE(audio_segment(title, 0, 1.0f, 48000, kNothingLoaded));
  EXPECT_FALSE(stretch_key(title, 48000));
}

TEST(SelectedAudioSegments, SkipsLockedAndVideoTracksButCountsThem) {
  Track video;
  video.kind = TrackKind::Video;
  video.clips = CowVec<Clip>({media_clip(Time::ZERO, Time::ZERO, Time::create(1, 1))});
  Track locked;
  locked.kind = TrackKind::Audio;
  locked.locked = true;
  locked.clips = CowVec<Clip>({media_clip(Time::ZERO, Time::ZERO, Time::create(1, 1))});
  Track open;
  open.kind = TrackKind::Audio;
  Clip a = media_clip(Time::ZERO, Time::ZERO, Time::create(1, 1));
  Clip b = a;
  b.id = "c2";
  b.gain = Animatable<float>::constant(0.5f);
  open.clips = CowVec<Clip>({a, b});
  // All three tracks hold a clip "c1", so the index 2 below proves which one was taken.
  const std::vector<Track> tracks = {video, locked, open};
  const auto segs = collect_selected_audio_segments(tracks, {"c1", "c2"}, kNothingLoaded);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].track_index, 2u);
  EXPECT_EQ(segs[1].clip_id, "c2");
  EXPECT_EQ(segs[1].gain, 0.5f);
  // An empty selection means no clips, not all of them.
  EXPECT_TRUE(collect_selected_audio_segments(tracks, {}, kNothingLoaded).empty());
}

}  // namespace
}  // namespace quarn::audio
