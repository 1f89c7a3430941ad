// The output callback driven with synthetic instants, no device.
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/output/output.hpp"

namespace quarn::audio {
namespace {

using testing::make_buffer;
using testing::segment;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kC = 2;
constexpr std::size_t kFrames = 512;

// One output without a device: shared is the state the control functions write and the callback
// reads, while context is handed to each callback, so both must outlive a single block for fades
// to carry on into the next. By default it holds ten seconds at 48000 of a constant 0.5.
struct Rig {
  OutputShared shared;
  CallbackContext context;
  Rig(std::int16_t level = 16384, std::uint64_t frames = 480000) {
    auto map = std::make_shared<AudioBufferMap>();
    (*map)["a"] = make_buffer(testing::constant_samples(frames, 1, level), 1);
    shared.buffers.publish(std::make_unique<SharedBufferMap>(map));
    MixPlan plan;
    plan.channels = kC;
    plan.dry.push_back(segment("a", 0, frames));
    plan.segments.push_back(segment("a", 0, frames));
    shared_set_mix_plan(shared, std::move(plan));
  }
  std::vector<float> block(std::chrono::nanoseconds ahead = std::chrono::microseconds(0)) {
    // The -7 shows up in any sample the callback leaves unwritten. The time ahead is the gap
    // between the callback and the moment its block is heard, from which the latency is worked
    // out.
    std::vector<float> out(kFrames * kC, -7.0f);
    const auto now = Clock::now();
    output_callback(shared, out.data(), out.size(), context, {now, now + ahead}, 48000, kC);
    return out;
  }
};

// A new rig is not playing. The callback must still overwrite the whole block with zeros, but it
// moves neither the position nor the callback count.
TEST(OutputCallback, PausedAfterFadeIsSilentAndStandsStill) {
  Rig rig;
  const auto out = rig.block();
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(rig.shared.position.load(), 0u);
  EXPECT_EQ(rig.shared.callback_count.load(), 0u);
}

TEST(OutputCallback, PlayFadesInOncePauseFadesOutOnce) {
  Rig rig;
  rig.shared.playing = true;
  const auto in = rig.block();
  EXPECT_EQ(in[0], 0.0f);
  // Index 2 × (kFrames - 1) is the left sample of the last frame, where the one-block fade has
  // almost reached 0.5.
  EXPECT_GT(in[2 * (kFrames - 1)], 0.49f);
  for (std::size_t i = 1; i < kFrames; ++i) ASSERT_GE(in[2 * i], in[2 * (i - 1)]);
  const auto steady = rig.block();
  for (float v : steady) ASSERT_FLOAT_EQ(v, 0.5f);
  // The position counts frames, not samples, so two stereo blocks move it by 1024.
  EXPECT_EQ(rig.shared.position.load(), 2 * kFrames);

  rig.shared.playing = false;
  // Pausing does not cut the sound: one more block is rendered while fading, and it advances the
  // position and the count. Only the block after it stands still.
  const auto out = rig.block();
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_LT(out[2 * (kFrames - 1)], 0.001f);
  EXPECT_EQ(rig.shared.position.load(), 3 * kFrames);
  const auto after = rig.block();
  for (float v : after) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(rig.shared.position.load(), 3 * kFrames);
  EXPECT_EQ(rig.shared.callback_count.load(), 3u);
}

TEST(OutputCallback, ScrubIsSilentBelowOneHundredthOfTheRate) {
  struct Case {
    double rate;
    bool sound;
  };
  // The limit applies to the size of the rate, in either direction, and 0.01 itself already
  // sounds.
  for (const Case c : {Case{0.0, false}, Case{0.005, false}, Case{-0.005, false}, Case{0.01, true}, Case{-1.0, true},
                       Case{1.0, true}}) {
    Rig rig;
    // The order matters: switching scrub on copies the current position to the anchor, so the seek
    // has to come first.
    shared_seek(rig.shared, 48000);
    shared_scrub(rig.shared, true);
    EXPECT_EQ(rig.shared.shuttle_anchor.load(), 48000u);
    shared_set_rate(rig.shared, 48000, c.rate);
    float peak = 0.0f;
    // Four blocks give a sound that starts from silence time to pass the 0.1 mark.
    for (int i = 0; i < 4; ++i) {
      for (float v : rig.block()) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_EQ(peak > 0.1f, c.sound) << "rate " << c.rate;
    EXPECT_EQ(rig.shared.position.load(), 48000u) << "scrub leaves the position alone";
  }
}

TEST(OutputCallback, ScrubOffTakesTheAnchor) {
  Rig rig;
  shared_scrub(rig.shared, true);
  // A rate that is NaN or infinite is read back as 0, but the anchor of 9000 given with it is
  // still taken. Switching scrub off then moves both the position and the seek base there.
  shared_set_rate(rig.shared, 9000, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(rig.shared.shuttle_rate(), 0.0);
  shared_set_rate(rig.shared, 9000, INFINITY);
  EXPECT_EQ(rig.shared.shuttle_rate(), 0.0);
  shared_scrub(rig.shared, false);
  EXPECT_EQ(rig.shared.position.load(), 9000u);
  EXPECT_EQ(rig.shared.seek_base.load(), 9000u);
}

TEST(OutputCallback, LatencyLargerThanPositionGivesTheSeekBase) {
  Rig rig;
  shared_seek(rig.shared, 100);
  rig.shared.playing = true;
  rig.block(std::chrono::seconds(1));
  EXPECT_EQ(rig.shared.latency_frames.load(), 48000u);
  EXPECT_EQ(rig.shared.position.load(), 100 + kFrames);
  // The heard position is the position minus the latency, but not below the last seek: 612 - 48000
  // would be negative, so it stays at 100.
  EXPECT_EQ(shared_status(rig.shared).heard_position, 100u);
  rig.block(std::chrono::milliseconds(1));
  // Now 1 ms is 48 frames, and 1124 - 48 = 1076 lies above the seek base.
  EXPECT_EQ(shared_status(rig.shared).heard_position, 100 + 2 * kFrames - 48);
}

TEST(OutputCallback, SixteenBitStreamsClampAndClearNaN) {
  struct Case {
    std::int16_t level;  // 16384 is 0.5 full scale (gain 3 gives 1.5), -32768 is -1.0
    float gain;
    std::int16_t expect;
  };
  // Samples are clamped to -1 to 1 and scaled by 32767, so -1.0 gives -32767, not -32768. The
  // fraction is cut off: 0.5 × 32767 = 16383.5 becomes 16383.
  for (const Case c :
       {Case{16384, 3.0f, 32767}, Case{-32768, 1.0f, -32767}, Case{-32768, 2.0f, -32767}, Case{16384, 1.0f, 16383}}) {
    Rig rig(c.level);
    MixPlan plan;
    plan.channels = kC;
    auto s = segment("a", 0, 480000);
    s.gain = c.gain;
    plan.segments.push_back(s);
    shared_set_mix_plan(rig.shared, std::move(plan));
    rig.shared.playing = true;
    // Starts with the fade already at full level; otherwise the first sample would be 0, whatever
    // the case.
    rig.shared.store_gain(1.0f);
    std::vector<std::int16_t> out(kFrames * kC, 99);
    const auto now = Clock::now();
    output_callback_i16(rig.shared, out.data(), out.size(), rig.context, {now, now}, 48000, kC);
    EXPECT_EQ(out[0], c.expect) << c.level << " x " << c.gain;
    EXPECT_EQ(out.back(), c.expect);
  }
}

TEST(OutputCallback, NonFiniteSamplesBecomeZero) {
  Rig rig;
  MixPlan plan;
  plan.channels = kC;
  auto s = segment("a", 0, 480000);
  // Infinity times the 0.5 level is infinite in every sample, so the whole block depends on the
  // check for finite values.
  s.gain = INFINITY;
  plan.segments.push_back(s);
  shared_set_mix_plan(rig.shared, std::move(plan));
  rig.shared.playing = true;
  rig.shared.store_gain(1.0f);
  for (float v : rig.block()) ASSERT_TRUE(std::isfinite(v));
}

TEST(OutputCallback, BlockShorterThanAFrameIsLeftUnwritten) {
  Rig rig;
  rig.shared.playing = true;
  std::vector<float> one(1, -7.0f);
  const auto now = Clock::now();
  // One sample is half a stereo frame, so nothing is written and the position stays. The latency
  // is updated all the same: 10 ms is 480 frames.
  output_callback(rig.shared, one.data(), 1, rig.context, {now, now + std::chrono::milliseconds(10)}, 48000, kC);
  EXPECT_EQ(one[0], -7.0f);
  EXPECT_EQ(rig.shared.latency_frames.load(), 480u);
  EXPECT_EQ(rig.shared.position.load(), 0u);
}

TEST(OutputCallback, SeekDuringACallbackSurvivesIt) {
  // A long plan keeps the callback busy while the other thread seeks.
  Rig rig;
  MixPlan plan;
  plan.channels = kC;
  for (int i = 0; i < 4000; ++i) plan.segments.push_back(segment("a", 0, 480000));
  shared_set_mix_plan(rig.shared, std::move(plan));
  rig.shared.playing = true;
  bool survived = false;
  // Whether the seek falls inside the block depends on thread timing, so the attempt is repeated
  // until one block lasts long enough. The seek to 0 in each round keeps an old 777777 from
  // passing the check.
  for (int attempt = 0; attempt < 50 && !survived; ++attempt) {
    shared_seek(rig.shared, 0);
    std::atomic<bool> go{false};
    std::thread seeker([&] {
      while (!go.load()) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      shared_seek(rig.shared, 777777);
    });
    go = true;
    const auto t0 = Clock::now();
    rig.block();
    const auto took = Clock::now() - t0;
    // The join comes before the position is read, so the seek has happened by then, and before go
    // leaves scope, which the thread holds by reference.
    seeker.join();
    // A shorter block may have ended before the seek, and then 777777 would prove nothing about
    // the advance.
    if (took > std::chrono::milliseconds(1)) {
      // The seek landed inside the block: it must not be overwritten by the advance.
      EXPECT_EQ(rig.shared.position.load(), 777777u);
      survived = true;
    }
  }
  EXPECT_TRUE(survived) << "no callback lasted long enough to seek into";
}

}  // namespace
}  // namespace quarn::audio
