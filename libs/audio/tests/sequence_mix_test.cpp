/*
 * Builds small sequences in memory and checks how MixPlan::build sorts their audio: plain clips go
 * to segments, clips with audio effects to fx_segments, and tracks with effects to buses. The flat
 * dry list holds the same clips without effects. The first test also renders a block from the
 * finished plan, while the second only reads the plan and so needs no buffers.
 */
#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/clip_audio.hpp"
#include "quarn/audio/graph.hpp"
#include "quarn/audio/mix_plan.hpp"

namespace quarn::audio {
namespace {

using core::Clip;
using core::Time;

core::Track track_of(core::TrackKind kind, std::vector<Clip> clips, std::vector<core::Effect> effects = {},
                     float gain = 1.0f) {
  core::Track t;
  t.kind = kind;
  t.gain = gain;
  t.clips = core::CowVec<Clip>(std::move(clips));
  t.effects = std::move(effects);
  return t;
}

core::Effect doc_effect(std::string kind, std::string id) {
  auto e = core::new_effect_instance(kind, std::move(id));
  EXPECT_TRUE(e) << kind;
  return *e;
}

TEST(SequenceMix, BuildsThePlanFromTheDocument) {
  auto seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  Clip plain = Clip::create("a1", "m1", Time::ZERO, Time::create(1, 1), Time::ZERO);
  plain.gain = core::Animatable<float>::constant(0.5f);
  Clip with_fx = Clip::create("a2", "m1", Time::ZERO, Time::create(1, 1), Time::create(2, 1));
  with_fx.effects = {doc_effect("eq", "clip-eq"), doc_effect("blur", "clip-blur")};
  Clip stretched = Clip::create("a3", "m1", Time::ZERO, Time::create(2, 1), Time::create(4, 1));
  stretched.media()->speed = 2.0f;
  Clip title = Clip::generated("t1", core::TitleContent{}, Time::ZERO);
  seq.tracks.push_back(track_of(core::TrackKind::Video, {title}));
  seq.tracks.push_back(track_of(core::TrackKind::Audio, {plain, with_fx}, {}, 0.8f));
  seq.tracks.push_back(track_of(core::TrackKind::Video, {}));
  seq.tracks.push_back(track_of(core::TrackKind::Audio, {stretched}, {doc_effect("compressor", "comp")}, 0.5f));

  // The stretched audio is stored under the key that the clip and the rate give. The plan has to
  // look it up by that same key.
  const auto key = stretch_key(stretched, 48000);
  ASSERT_TRUE(key);
  const AudioBufferMap buffers{{"m1", testing::sine_buffer(48000 * 3, 2, 440.0, 0.5)},
                               {*key, testing::sine_buffer(48000, 2, 220.0, 0.5)}};
  const auto plan = MixPlan::build(seq, 48000, 2, buffers);

  ASSERT_EQ(plan.segments.size(), 1u);
  EXPECT_EQ(plan.segments[0].clip_id, "a1");
  // Clip gain and track gain are multiplied: 0.5 * 0.8 = 0.4.
  EXPECT_FLOAT_EQ(plan.segments[0].gain, 0.4f);
  ASSERT_EQ(plan.fx_segments.size(), 1u);
  // The clip sits 2 s into the timeline, and 2 * 48000 = 96000.
  EXPECT_EQ(plan.fx_segments[0].segment.start_sample, 96000u);
  ASSERT_EQ(plan.fx_segments[0].chain.unshared().effects.size(), 1u);  // the blur is not audio
  ASSERT_EQ(plan.buses.size(), 1u);
  // The index counts video tracks too, so the second audio track is number 3.
  EXPECT_EQ(plan.buses[0].track_index, 3u);
  EXPECT_EQ(plan.buses[0].gain, 0.5f);
  ASSERT_EQ(plan.buses[0].segments.size(), 1u);
  EXPECT_EQ(plan.buses[0].segments[0].source_key, *key);
  // The speed of 2 is already in the stretched buffer, so playing it at any other rate would apply
  // the speed twice.
  EXPECT_EQ(plan.buses[0].segments[0].rate_factor, 1.0f);
  // The track's 0.5 is held by the bus, so the segment stays at 1; otherwise the gain would count
  // twice.
  EXPECT_EQ(plan.buses[0].segments[0].gain, 1.0f);
  // The sequence was given no master effects, yet the plan ends in a limiter.
  ASSERT_EQ(plan.master.unshared().effects.size(), 1u);
  EXPECT_EQ(plan.master.unshared().effects[0].id, "master-limiter");
  const auto dry = collect_mix_tracks(seq, 48000, buffers);
  ASSERT_EQ(dry.size(), 3u);
  // The dry list has no buses, so here the track gain is folded into the segment.
  EXPECT_FLOAT_EQ(dry[2].gain, 0.5f);
  EXPECT_EQ(dry, plan.dry);

  std::vector<float> out(2 * 1024);
  AudioGraph::render(plan, buffers, 0, out.data(), out.size(), 2);
  EXPECT_NE(out, std::vector<float>(out.size(), 0.0f));
}

TEST(SequenceMix, SoloedAudioTrackAloneIsHeard) {
  auto seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  for (int i = 0; i < 3; ++i) {
    auto t = track_of(core::TrackKind::Audio,
                      {Clip::create("c" + std::to_string(i), "m1", Time::ZERO, Time::create(1, 1), Time::ZERO)});
    t.solo = i == 1;
    seq.tracks.push_back(t);
  }
  auto video = track_of(core::TrackKind::Video, {});
  // A soloed video track must not change which audio tracks are heard.
  video.solo = true;
  seq.tracks.push_back(video);
  const auto plan = MixPlan::build(seq, 48000, 2, {});
  ASSERT_EQ(plan.dry.size(), 1u);
  EXPECT_EQ(plan.dry[0].clip_id, "c1");
  ASSERT_EQ(plan.segments.size(), 1u);
  // The index is the track's place in the sequence, not its place among the audible tracks.
  EXPECT_EQ(plan.segments[0].track_index, 1u);
}

}  // namespace
}  // namespace quarn::audio
