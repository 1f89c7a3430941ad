/*
 * Renders small sequences built in memory, compares the samples with mixes put together by hand,
 * and reads the state left in the effect chains. A test describes tracks as a SequenceMixInput,
 * turns that into a MixPlan and calls AudioGraph::render at chosen positions. The plan holds the
 * running state: effect memory, scratch buffers and the position expected next, with locks around
 * them. Render order on one plan therefore matters, and comparing two runs through the effects
 * takes two plans. A block at the expected position continues the old state, while any other
 * position starts the chains afresh.
 */
#include "quarn/audio/graph.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/denormals.hpp"
#include "quarn/audio/mixer.hpp"

namespace quarn::audio {
namespace {

using namespace testing;

// The count that most plans here are built for. A plan rendered with a different count gives the
// dry mix, so build and render must agree.
constexpr std::size_t kCh = 2;

// Takes up an index among the tracks without adding a bus: the audio track at index 3 is read back
// below as plan.buses[0].
TrackMixInput video_track() {
  TrackMixInput t;
  t.kind = TrackKind::Video;
  return t;
}

struct Fixture {
  AudioBufferMap buffers{{"tone", sine_buffer(48000, 2, 440.0, 0.9)}, {"hum", sine_buffer(48000, 1, 60.0, 0.5)}};

  // Track 1 plain, track 3 a bus with a clip chain, a master limiter.
  SequenceMixInput sequence(float master_ceiling = -6.0f, const char* master_kind = "limiter") const {
    SequenceMixInput seq;
    seq.tracks.push_back(video_track());
    seq.tracks.push_back(audio_track({clip(segment("tone", 0, 40000))}, {}, 0.9f));
    seq.tracks.push_back(video_track());
    auto fx_clip = segment("hum", 100, 30000);
    fx_clip.clip_id = "hum-clip";
    seq.tracks.push_back(audio_track({clip(fx_clip, {compressor("clip-comp")})}, {eq("track-eq"), gate("track-gate")}));
    auto master = limiter("master-limiter", master_ceiling);
    master.kind = master_kind;
    // Swaps in a different effect under the same id, so a sync finds a matching id whose kind has
    // changed. The ceiling argument has no effect in this case.
    if (std::string(master_kind) == "compressor") master = compressor("master-limiter");
    seq.master_effects = {master};
    return seq;
  }
};

// Works only while the first master effect is a Limiter; std::get throws std::bad_variant_access
// for another kind. 1.0 is the initial gain, and lower values mean the limiter is turning the
// signal down.
float limiter_gain(const MixPlan& plan) { return std::get<Limiter>(plan.master.unshared().effects[0].kind).gain; }

std::vector<float> render(const MixPlan& plan, const AudioBufferMap& buffers, std::uint64_t pos, std::size_t frames,
                          std::size_t channels = kCh) {
  // The 7.0 filling makes a sample that render fails to overwrite show up in the comparisons.
  std::vector<float> out(frames * channels, 7.0f);
  AudioGraph::render(plan, buffers, pos, out.data(), out.size(), channels);
  return out;
}

TEST(AudioGraph, SimplePathIsTheSegmentMixThroughTheMaster) {
  Fixture f;
  SequenceMixInput seq;
  seq.tracks.push_back(audio_track({clip(segment("tone", 0, 40000))}, {}, 0.5f));
  seq.master_effects = {limiter("master-limiter", -3.0f)};
  const auto plan = MixPlan::build(seq, 48000, kCh);
  // The master limiter does not count here: has_effects() is false as long as no clip or track has
  // a chain.
  ASSERT_FALSE(plan.has_effects());
  const auto out = render(plan, f.buffers, 1000, 512);
  std::vector<float> expected(512 * kCh);
  Mixer::render_block(plan.segments, f.buffers, 1000, expected.data(), expected.size(), kCh);
  // A new chain is in its initial state, just like the master of the plan built above. The
  // comparison is exact, so both sides need the same operations in the same order.
  AudioFxChain master{collect_audio_effect_params(seq.master_effects), 48000};
  master.process(expected.data(), expected.size(), kCh, 1000);
  EXPECT_EQ(out, expected);
}

TEST(AudioGraph, ChunkedEffectPathMatchesContiguousSmallBlocks) {
  Fixture f;
  const auto whole_plan = MixPlan::build(f.sequence(), 48000, kCh);
  // Rendering advances the state inside a plan even though it is passed as const, so each run
  // needs its own.
  const auto pieces_plan = MixPlan::build(f.sequence(), 48000, kCh);
  const auto whole = render(whole_plan, f.buffers, 0, 10000);  // chunks of 4096, 4096, 1808
  std::vector<float> pieces;
  // Starts at 0, 4096 and 8192, the last block having 10000 - 8192 = 1808 frames. These are the
  // cuts the long render makes itself, so the results can be compared exactly.
  for (std::uint64_t p = 0; p < 10000; p += 4096) {
    const auto part = render(pieces_plan, f.buffers, p, std::min<std::uint64_t>(4096, 10000 - p));
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  EXPECT_EQ(whole, pieces);
  float peak = 0.0f;
  for (float v : whole) peak = std::max(peak, std::fabs(v));
  // Rules out two silent renders that would agree trivially. The upper bound below is 10^(-6/20),
  // about 0.501, plus 0.1 percent.
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(peak, std::pow(10.0f, -6.0f / 20.0f) * 1.001f);
}

TEST(AudioGraph, ContiguousRendersKeepStateAndAJumpResetsIt) {
  Fixture f;
  const auto plan = MixPlan::build(f.sequence(), 48000, kCh);
  render(plan, f.buffers, 0, 512);
  const float after_first = limiter_gain(plan);
  // The limiter must be clearly at work here, or finding a gain of 1.0 after the jump would prove
  // nothing.
  ASSERT_LT(after_first, 0.9f);
  // Silence past the clips: a contiguous render lets the gain recover slowly...
  auto contiguous = MixPlan::build(f.sequence(), 48000, kCh);
  render(contiguous, f.buffers, 0, 512);
  render(contiguous, f.buffers, 512, 512);
  EXPECT_LT(limiter_gain(contiguous), 1.0f);
  // The expected position is the last start plus its frames: 512 + 512 = 1024.
  EXPECT_EQ(*contiguous.expected_position.try_lock(), 1024u);
  // ...a jump starts from the initial state, every chain of the plan included.
  render(plan, f.buffers, 45000, 512);
  // The plan expected 512, so 45000 is a jump. Both clips are over by then (the tone ends at
  // 40000, the hum at 30100), so only silence follows the reset and the initial values can be
  // compared exactly.
  EXPECT_EQ(limiter_gain(plan), 1.0f);
  EXPECT_EQ(std::get<Compressor>(plan.buses[0].fx_segments[0].chain.unshared().effects[0].kind).envelope, 0.0f);
  const auto& gate_state = std::get<Gate>(plan.buses[0].chain.unshared().effects[1].kind);
  EXPECT_FALSE(gate_state.open);
  EXPECT_EQ(*plan.expected_position.try_lock(), 45512u);
}

TEST(AudioGraph, SyncTracksCarriesStateByIdAndPosition) {
  Fixture f;
  auto old_plan = MixPlan::build(f.sequence(), 48000, kCh);
  render(old_plan, f.buffers, 0, 2048);
  auto fresh = MixPlan::build(f.sequence(-6.0f), 48000, kCh);
  AudioGraph::sync_tracks(fresh, old_plan);
  EXPECT_EQ(limiter_gain(fresh), limiter_gain(old_plan));
  // Without the carried position the block at 2048 would look like a jump and wipe the state just
  // copied.
  EXPECT_EQ(*fresh.expected_position.try_lock(), 2048u);
  const auto& old_comp = std::get<Compressor>(old_plan.buses[0].fx_segments[0].chain.unshared().effects[0].kind);
  const auto& new_comp = std::get<Compressor>(fresh.buses[0].fx_segments[0].chain.unshared().effects[0].kind);
  // Makes sure there is state to carry; otherwise the equality below could hold as 0 == 0.
  EXPECT_GT(old_comp.envelope, 0.0f);
  EXPECT_EQ(new_comp.envelope, old_comp.envelope);
  EXPECT_EQ(std::get<Gate>(fresh.buses[0].chain.unshared().effects[1].kind).open,
            std::get<Gate>(old_plan.buses[0].chain.unshared().effects[1].kind).open);

  // The edit does not count as a jump: the next block continues the old state, and
  // sounds exactly like the old plan would have.
  const auto from_old = render(old_plan, f.buffers, 2048, 512);
  const auto from_fresh = render(fresh, f.buffers, 2048, 512);
  EXPECT_EQ(from_fresh, from_old);
}

TEST(AudioGraph, SyncTracksStartsAnEffectWhoseKindChangedAfresh) {
  Fixture f;
  auto old_plan = MixPlan::build(f.sequence(), 48000, kCh);
  render(old_plan, f.buffers, 0, 2048);
  auto fresh = MixPlan::build(f.sequence(-6.0f, "compressor"), 48000, kCh);
  AudioGraph::sync_tracks(fresh, old_plan);
  // The ids match, but a limiter's gain means nothing to a compressor, so the new effect keeps its
  // initial envelope.
  EXPECT_EQ(std::get<Compressor>(fresh.master.unshared().effects[0].kind).envelope, 0.0f);
}

TEST(AudioGraph, SyncTracksLeavesStateWhenALockIsBusy) {
  Fixture f;
  auto old_plan = MixPlan::build(f.sequence(), 48000, kCh);
  render(old_plan, f.buffers, 0, 2048);
  auto fresh = MixPlan::build(f.sequence(), 48000, kCh);
  {
    auto rendering = old_plan.master.try_lock();  // the audio thread is inside the master chain
    auto position = old_plan.expected_position.try_lock();
    ASSERT_TRUE(rendering);
    AudioGraph::sync_tracks(fresh, old_plan);
  }
  EXPECT_EQ(limiter_gain(fresh), 1.0f);
  EXPECT_EQ(*fresh.expected_position.try_lock(), 0u);
  // Locks are tried one by one: the busy master and position keep their initial values, while the
  // clip chain, whose lock is free, still hands over its envelope.
  EXPECT_GT(std::get<Compressor>(fresh.buses[0].fx_segments[0].chain.unshared().effects[0].kind).envelope, 0.0f);
}

TEST(AudioGraph, FallsBackToTheDryMix) {
  Fixture f;
  // Mixes plan.dry directly, without any effect chain, as the reference for the three fallbacks
  // below.
  const auto dry_of = [&](const MixPlan& plan, std::uint64_t pos, std::size_t frames, std::size_t ch) {
    std::vector<float> out(frames * ch);
    Mixer::render_block(plan.dry, f.buffers, pos, out.data(), out.size(), ch);
    return out;
  };
  // Another channel count than the plan was built for.
  const auto plan = MixPlan::build(f.sequence(), 48000, kCh);
  EXPECT_EQ(render(plan, f.buffers, 300, 256, 1), dry_of(plan, 300, 256, 1));
  // Scratch buffers held elsewhere.
  {
    // Render must not wait for this guard. It is held by the same thread, so waiting would never
    // end.
    auto held = plan.scratch.try_lock();
    EXPECT_EQ(render(plan, f.buffers, 300, 256), dry_of(plan, 300, 256, kCh));
  }
  // A render that died while holding the scratch buffers poisons them for good.
  const auto poisoned = MixPlan::build(f.sequence(), 48000, kCh);
  try {
    auto held = poisoned.scratch.try_lock();
    // The guard is destroyed while the exception unwinds the stack, and that is what marks the
    // scratch buffers as poisoned.
    throw std::runtime_error("render failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(poisoned.scratch.is_poisoned());
  EXPECT_EQ(render(poisoned, f.buffers, 300, 256), dry_of(poisoned, 300, 256, kCh));
  // A second block shows that a fallback render does not clear the poisoning.
  EXPECT_EQ(render(poisoned, f.buffers, 556, 256), dry_of(poisoned, 556, 256, kCh));
}

TEST(AudioGraph, BusyMasterLockSkipsTheMasterForThatBlock) {
  Fixture f;
  SequenceMixInput seq;
  seq.tracks.push_back(audio_track({clip(segment("tone", 0, 40000))}));
  seq.master_effects = {limiter("master-limiter", -20.0f)};
  const auto plan = MixPlan::build(seq, 48000, kCh);
  std::vector<float> plain(512 * kCh);
  Mixer::render_block(plan.segments, f.buffers, 0, plain.data(), plain.size(), kCh);
  {
    auto held = plan.master.try_lock();
    EXPECT_EQ(render(plan, f.buffers, 0, 512), plain);
  }
  EXPECT_NE(render(plan, f.buffers, 512, 512), std::vector<float>(512 * kCh, 0.0f));
  // With a ceiling of -20 dB, or 0.1, a tone peaking at 0.9 needs a gain near 0.11, so 0.5 leaves
  // ample room.
  EXPECT_LT(limiter_gain(plan), 0.5f);
}

TEST(AudioGraph, ClipEffectsRunOnClipLocalTimeAndBeforeTheFades) {
  // A clip chain whose compressor makeup is automated in clip time: +6 dB from its
  // own sample 0. Starting the clip later must not change what it sounds like.
  Fixture f;
  auto make = [&](std::uint64_t start) {
    SequenceMixInput seq;
    auto s = segment("hum", start, 2048);
    s.fade_in = 256;
    // A ratio of 1 leaves the level alone, so only the makeup gain changes the sound.
    AudioEffectInput c = effect("mk", "compressor",
                                {{"threshold_db", 0.0f}, {"ratio", 1.0f}, {"attack_ms", 1.0f}, {"release_ms", 1.0f}});
    // Read in timeline time, the clip starting at 4096 would get 0 dB instead of 6 dB, and the two
    // renders would differ.
    c.params.emplace_back("makeup_db", ParamCurve{{{0, 6.0f}, {4096, 0.0f}}, 0.0f});
    seq.tracks.push_back(audio_track({clip(s, {c})}));
    return MixPlan::build(seq, 48000, 1);
  };
  const auto early = make(0);
  const auto late = make(4096);
  const auto a = render(early, f.buffers, 0, 2048, 1);
  const auto b = render(late, f.buffers, 4096, 2048, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], 0.0f);  // the fade still starts from silence after the makeup
  // Frame 1000 is past the 256-frame fade and 1.25 periods into the hum, where the sine is 1, so
  // about 1.995 * 0.5 = 0.998 is expected. The full 6 dB applies because the curve is read once
  // for the block; interpolated at frame 1000 it would give about 4.5 dB.
  EXPECT_NEAR(a[1000], std::pow(10.0f, 6.0f / 20.0f) * 0.5f * float(std::sin(2 * 3.14159265 * 60 * 1000 / 48000.0)),
              2e-3f);
}

TEST(AudioGraph, RenderClearsTheBlockAndToleratesOddSizes) {
  Fixture f;
  const auto plan = MixPlan::build(f.sequence(), 48000, kCh);
  std::vector<float> out(5, 3.0f);  // two frames and a stray sample
  AudioGraph::render(plan, f.buffers, 50000, out.data(), out.size(), kCh);
  EXPECT_EQ(out, std::vector<float>(5, 0.0f));
  // Zero channels must not lead to a division by zero, and the empty block below only has to
  // return.
  AudioGraph::render(plan, f.buffers, 0, out.data(), out.size(), 0);
  EXPECT_EQ(out, std::vector<float>(5, 0.0f));
  AudioGraph::render(plan, f.buffers, 0, out.data(), 0, kCh);
}

}  // namespace
}  // namespace quarn::audio

namespace quarn::audio {
namespace {

// The volatile operands force the multiplication to happen at run time. Folded by the compiler, it
// would ignore the processor's current denormal mode.
float shrink(float x) {
  volatile float v = x;
  volatile float f = 1e-3f;
  return v * f;
}

TEST(Denormals, FlushedWhileRenderingAndTheCallersModeRestored) {
  const float tiny = 1e-38f;  // times 1e-3 is a denormal
  // Checks that the thread starts with denormals enabled; otherwise the zero inside the scope
  // would not show that the guard did anything.
  ASSERT_NE(shrink(tiny), 0.0f);
  {
    const ScopedFlushDenormals flush;
    EXPECT_EQ(shrink(tiny), 0.0f);
  }
  EXPECT_NE(shrink(tiny), 0.0f);

  // A decaying filter tail: the equaliser's memory ends at zero, not in denormals.
  SequenceMixInput seq;
  seq.master_effects = {testing::eq("e")};
  auto plan = MixPlan::build(seq, 48000, 1);
  // Plants a tiny filter memory by hand, since a plan without tracks feeds the equaliser nothing
  // but silence.
  std::get<Eq>(plan.master.unshared().effects[0].kind).sections[0].s1[0] = 1e-37f;
  const unsigned before = _mm_getcsr();
  // 512 frames take the tail well below the smallest normal float but not to zero.
  std::vector<float> out(512);
  // Position 0 is what a new plan expects, so the planted value is not reset before the block
  // runs.
  AudioGraph::render(plan, {}, 0, out.data(), out.size(), 1);
  // Compares the whole SSE control register, so its status flags have to come back unchanged as
  // well.
  EXPECT_EQ(_mm_getcsr(), before);
  for (const auto& s : std::get<Eq>(plan.master.unshared().effects[0].kind).sections) {
    EXPECT_FALSE(std::fpclassify(s.s1[0]) == FP_SUBNORMAL);
    EXPECT_FALSE(std::fpclassify(s.s2[0]) == FP_SUBNORMAL);
  }
}

}  // namespace
}  // namespace quarn::audio
