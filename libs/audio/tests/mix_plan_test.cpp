/*
 * Builds mix plans from small hand-made sequences and checks where each clip lands: in the flat
 * dry list, and also in the plain segments, the segments with their own effects, or the bus of its
 * track. Track indices count every track of the sequence, so video tracks are interleaved to tell
 * such an index from a count of audio tracks. Gains are checked at each destination, because a
 * track's gain is folded into its segments unless a bus carries it. The last test calls
 * place_segment directly, without a plan.
 */
#include "quarn/audio/mix_plan.hpp"

#include <gtest/gtest.h>

#include "audio_test_util.hpp"

namespace quarn::audio {
namespace {

using namespace testing;

// Carries a clip on purpose: if the track kind were not checked, it would show up as an extra
// entry in the lists.
TrackMixInput video_track_with_clip() {
  TrackMixInput t;
  t.kind = TrackKind::Video;
  t.clips.push_back(clip(segment("v", 0, 100)));  // the document never hands one over; ignored anyway
  return t;
}

// Keeps list order and repeats, so comparing the result also checks the order of the segments and
// that none is placed twice.
std::vector<std::uint64_t> track_indices(const std::vector<MixSegment>& segs) {
  std::vector<std::uint64_t> out;
  for (const auto& s : segs) out.push_back(s.track_index);
  return out;
}

TEST(MixPlan, NoAudioTracksGivesEmptyListsAndNoScratch) {
  SequenceMixInput seq;
  seq.tracks = {video_track_with_clip(), video_track_with_clip()};
  seq.master_effects = {effect("fade", "fade", {}), limiter("master-limiter", -1.0f)};
  seq.master_effects[0].is_audio = false;
  const auto plan = MixPlan::build(seq, 48000, 2);
  EXPECT_TRUE(plan.dry.empty());
  EXPECT_TRUE(plan.segments.empty());
  EXPECT_TRUE(plan.fx_segments.empty());
  EXPECT_TRUE(plan.buses.empty());
  // A master effect alone asks for no scratch: the limiter is still in the plan, yet both buffers
  // stay empty.
  EXPECT_TRUE(plan.scratch.unshared().a.empty());
  EXPECT_TRUE(plan.scratch.unshared().b.empty());
  ASSERT_EQ(plan.master.unshared().effects.size(), 1u);
  EXPECT_EQ(plan.master.unshared().effects[0].id, "master-limiter");
  EXPECT_EQ(plan.master.unshared().sample_rate, 48000u);
  EXPECT_EQ(plan.channels, 2u);
}

TEST(MixPlan, SoloAndMuteDecideWhichTracksPlay) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> audio;  // (muted, solo) of the audio tracks at 1, 3, 5
    bool video_solo;
    std::vector<std::uint64_t> playing;
  };
  // Solo on an audio track drops those without it, and mute is applied on top. In the last row
  // track 3 is soloed but muted, so the others are dropped and it is silent too.
  const std::vector<Case> cases = {
      {"none", {{false, false}, {false, false}, {false, false}}, false, {1, 3, 5}},
      {"one muted", {{false, false}, {true, false}, {false, false}}, false, {1, 5}},
      {"one soloed", {{false, false}, {false, true}, {false, false}}, false, {3}},
      {"video solo counts not", {{false, false}, {false, false}, {false, false}}, true, {1, 3, 5}},
      {"muted solo silences all", {{false, false}, {true, true}, {false, false}}, false, {}},
  };
  for (const auto& c : cases) {
    SequenceMixInput seq;
    // Each pass adds a video track and then an audio one, so audio entry i sits at sequence index
    // 2i + 1: 1, 3 and 5.
    for (std::size_t i = 0; i < c.audio.size(); ++i) {
      auto v = video_track_with_clip();
      v.solo = c.video_solo;
      seq.tracks.push_back(v);
      auto t = audio_track({clip(segment("a", 0, 100))});
      t.muted = c.audio[i].first;
      t.solo = c.audio[i].second;
      seq.tracks.push_back(t);
    }
    // The middle track has a clip chain, so every list is exercised.
    seq.tracks[3].clips[0].effects = {gate("g")};
    const auto plan = MixPlan::build(seq, 48000, 2);
    EXPECT_EQ(track_indices(plan.dry), c.playing) << c.name;
    // Without track effects a clip goes to one of two lists, by whether it has its own chain. In
    // the first case that gives {1, 5} and {3}, hence the join and the sort before comparing; dry
    // already holds all three in track order.
    std::vector<std::uint64_t> placed = track_indices(plan.segments);
    for (const auto& fx : plan.fx_segments) placed.push_back(fx.segment.track_index);
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, c.playing) << c.name;
  }
}

TEST(MixPlan, TrackEffectsMakeABusWithTheTrackGainOnItsOutput) {
  auto disabled = compressor("c-off");
  disabled.enabled = false;
  auto blur = effect("b", "blur", {});
  blur.is_audio = false;
  // The audio tracks land at indices 1, 3 and 5: one whose effects do not count, one with a live
  // compressor and two clips, and one with a NaN gain.
  SequenceMixInput seq;
  seq.tracks.push_back(video_track_with_clip());
  seq.tracks.push_back(audio_track({clip(segment("a", 0, 100), {}, 0.5f)}, {disabled, blur}, 0.8f));
  seq.tracks.push_back(video_track_with_clip());
  seq.tracks.push_back(audio_track({clip(segment("b", 0, 100), {}, 0.5f), clip(segment("c", 0, 100), {eq("e")}, 0.5f)},
                                   {compressor("c-on")}, 0.8f));
  auto nan_gain = audio_track({clip(segment("d", 0, 100))}, {limiter("l", -1.0f)}, std::nanf(""));
  seq.tracks.push_back(video_track_with_clip());
  seq.tracks.push_back(nan_gain);
  const auto plan = MixPlan::build(seq, 44100, 2);

  // A disabled compressor and a video effect leave the track a plain one.
  ASSERT_EQ(plan.segments.size(), 1u);
  // No bus, so the clip gain and the track gain meet here: 0.5 × 0.8 = 0.4.
  EXPECT_FLOAT_EQ(plan.segments[0].gain, 0.4f);
  ASSERT_EQ(plan.buses.size(), 2u);
  const auto& bus = plan.buses[0];
  EXPECT_EQ(bus.track_index, 3u);
  // The bus carries the track's 0.8, so its segments must keep their plain 0.5. With the gain in
  // both places the track would be scaled twice.
  EXPECT_FLOAT_EQ(bus.gain, 0.8f);
  ASSERT_EQ(bus.segments.size(), 1u);
  EXPECT_FLOAT_EQ(bus.segments[0].gain, 0.5f);  // factor 1 inside a bus
  ASSERT_EQ(bus.fx_segments.size(), 1u);
  EXPECT_FLOAT_EQ(bus.fx_segments[0].segment.gain, 0.5f);
  EXPECT_EQ(bus.chain.unshared().effects.size(), 1u);
  EXPECT_EQ(bus.chain.unshared().sample_rate, 44100u);
  // The NaN track gain turns into 0, which silences the bus instead of spreading NaN through the
  // mix.
  EXPECT_EQ(plan.buses[1].gain, 0.0f);
  // The dry list folds the track gain in for every clip.
  ASSERT_EQ(plan.dry.size(), 4u);
  // Dry order is a, b, c, d. Entries 1 and 2 both belong to the bus track, and here they carry 0.5
  // × 0.8, since this list has no bus to apply the track gain.
  EXPECT_FLOAT_EQ(plan.dry[1].gain, 0.4f);
  EXPECT_FLOAT_EQ(plan.dry[2].gain, 0.4f);
  EXPECT_EQ(plan.dry[3].gain, 0.0f);  // NaN track gain
  EXPECT_EQ(plan.scratch.unshared().a.size(), 2u * kMixChunkFrames);
  EXPECT_EQ(plan.scratch.unshared().b.size(), 2u * kMixChunkFrames);
}

TEST(MixPlan, SegmentGainFollowsTheClipGainKind) {
  struct Case {
    float factor;
    std::optional<float> constant;
    float expected;
  };
  // The floor at 0 applies to the product, not to each input: -1 × -1 gives 1, while 1 × -1 gives
  // 0. NaN also gives 0, and without a constant the factor stands alone.
  for (const Case& c : {Case{2.0f, 0.5f, 1.0f}, Case{1.0f, -1.0f, 0.0f}, Case{1.0f, std::nanf(""), 0.0f},
                        Case{0.7f, std::nullopt, 0.7f}, Case{-1.0f, std::nullopt, 0.0f}, Case{-1.0f, -1.0f, 1.0f}}) {
    ClipMixInput in{segment("k", 0, 10), c.constant, {}};
    in.segment.gain = 123.0f;  // ignored: the plan works the gain out itself
    EXPECT_FLOAT_EQ(place_segment(in, 7, c.factor).gain, c.expected);
    EXPECT_EQ(place_segment(in, 7, c.factor).track_index, 7u);
  }
}

}  // namespace
}  // namespace quarn::audio
