/*
 * Renders segments from in-memory 16-bit buffers into float blocks and compares the output sample
 * by sample. A segment is read from its buffer at its speed and offset, interpolating between
 * frames, and is then scaled by fades, gain and gain curve if the envelope flag is on.
 * render_segments adds to what the output holds, so the tests start from zeros unless the adding
 * itself is checked; render_block replaces the old contents. Ramp buffers reveal which position
 * was read, constant buffers reveal the gain.
 */
#include "quarn/audio/mixer.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"

namespace quarn::audio {
namespace {

using testing::constant_samples;
using testing::make_buffer;
using testing::segment;

// Turns a 16-bit sample into a float with full scale at 1, so the level 16384 used below is 0.5.
constexpr float kScale = 1.0f / 32768.0f;

// A mono ramp: frame i holds i × 100.
AudioBufferMap ramp_map(std::size_t frames) {
  // The ramp fits 16 bits only up to frame 327 (32700); a longer one would no longer rise
  // steadily.
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<std::int16_t>(i * 100);
  return {{"ramp", make_buffer(std::move(s), 1)}};
}

std::vector<float> render_mono(const std::vector<MixSegment>& segs, const AudioBufferMap& map, std::uint64_t pos,
                               std::size_t frames, bool envelope = true) {
  // Starts from zeros because rendering adds. The size passed on counts samples, which equals
  // frames only because this is mono.
  std::vector<float> out(frames, 0.0f);
  Mixer::render_segments(segs, map, pos, out.data(), out.size(), 1, envelope);
  return out;
}

// A fractional position expects a value between two neighbours: 1.5 on the ramp is 150, halfway
// from 100 to 200.
struct SpeedCase {
  float speed;
  std::vector<float> ramp_values;  // expected buffer positions read, frame by frame
};

// ctest names parameterised cases after their printed value: without this it prints
// the object's bytes, heap pointers among them, and the names change on every build.
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "speed " << c.speed; }

class SpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedTest, ReadsBufferFramesAtTheSegmentSpeed) {
  const auto& c = GetParam();
  // The furthest position read is 10, so 64 frames keep the end of the buffer out of this test.
  const auto map = ramp_map(64);
  const auto out = render_mono({segment("ramp", 0, c.ramp_values.size(), c.speed)}, map, 0, c.ramp_values.size());
  for (std::size_t d = 0; d < c.ramp_values.size(); ++d) {
    EXPECT_FLOAT_EQ(out[d], c.ramp_values[d] * 100.0f * kScale) << "frame " << d;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, SpeedTest,
    ::testing::Values(SpeedCase{2.0f, {0, 2, 4, 6, 8, 10}},          // every second frame, no fraction
                      SpeedCase{0.5f, {0, 0.5f, 1, 1.5f, 2, 2.5f}},  // halfway on odd output frames
                      SpeedCase{1.0f, {0, 1, 2, 3, 4, 5}}, SpeedCase{0.0f, {0, 1, 2, 3}},  // not above 0 plays at 1
                      SpeedCase{std::nanf(""), {0, 1, 2, 3}}));

TEST(Mixer, SourceRunningOutStopsAtTheLastCompletePair) {
  const auto map = ramp_map(5);  // frames 0..4: pairs (0,1) .. (3,4)
  struct Case {
    float speed;
    std::uint64_t offset;
    std::size_t sounding;  // frames with sound before the segment falls silent
  };
  // A frame sounds only if the one after it exists too, even when the position has no fraction.
  // Five frames at speed 2 read 0 and 2, then stop at 4, which has no partner; at speed 0.5
  // positions 0 to 3.5 give 8 frames.
  for (const Case& c : {Case{1.0f, 0, 4}, Case{1.0f, 2, 2}, Case{2.0f, 0, 2}, Case{0.5f, 0, 8}}) {
    auto out = render_mono({segment("ramp", 0, 12, c.speed, c.offset)}, map, 0, 12);
    // Frame 0 of the ramp is silence itself; look at where the reading stops.
    std::vector<float> expected(12, 0.0f);
    for (std::size_t d = 0; d < c.sounding; ++d) {
      expected[d] = (static_cast<float>(d) * c.speed + static_cast<float>(c.offset)) * 100.0f * kScale;
    }
    for (std::size_t d = 0; d < 12; ++d) {
      EXPECT_FLOAT_EQ(out[d], expected[d]) << "speed " << c.speed << " offset " << c.offset << " frame " << d;
    }
  }
}

TEST(Mixer, ChannelMapping) {
  struct Case {
    std::size_t buffer_channels;
    std::vector<std::int16_t> frame;  // one buffer frame, repeated
    std::size_t out_channels;
    std::vector<float> expected;  // one output frame
  };
  const float q = 8192.0f * kScale;  // 0.25
  // One output channel takes the average of all buffer channels: (0.25 - 0.5) / 2 = -0.125.
  // Otherwise channel k feeds channel k, with mono as the exception; surplus buffer channels are
  // dropped and surplus outputs get nothing added.
  const std::vector<Case> cases = {
      {1, {8192}, 6, {q, q, 0, 0, 0, 0}},         // mono feeds the first two only
      {2, {8192, -16384}, 1, {(q - 2 * q) / 2}},  // stereo to mono is the average
      {2, {8192, 16384}, 6, {q, 2 * q, 0, 0, 0, 0}},
      {6, {8192, 16384, 1, 2, 3, 4}, 2, {q, 2 * q}},
      {1, {8192}, 1, {q}},
      {3, {8192, 8192, 16384}, 1, {(q + q + 2 * q) / 3}},
  };
  for (const auto& c : cases) {
    std::vector<std::int16_t> s;
    // Two output frames also read a third as the interpolation partner, so four copies are enough
    // for the sound not to run out.
    for (int i = 0; i < 4; ++i) s.insert(s.end(), c.frame.begin(), c.frame.end());
    const AudioBufferMap map{{"k", make_buffer(s, c.buffer_channels)}};
    std::vector<float> out(2 * c.out_channels, 0.0f);
    Mixer::render_segments(std::vector{segment("k", 0, 2)}, map, 0, out.data(), out.size(), c.out_channels, true);
    for (std::size_t j = 0; j < 2; ++j) {
      for (std::size_t k = 0; k < c.out_channels; ++k) {
        EXPECT_FLOAT_EQ(out[j * c.out_channels + k], c.expected[k])
            << c.buffer_channels << " -> " << c.out_channels << " channel " << k;
      }
    }
  }
}

TEST(Mixer, FadeInCappedAtHalfTheLength) {
  const AudioBufferMap map{{"k", make_buffer(constant_samples(64, 1, 16384), 1)}};
  auto s = segment("k", 10, 16);
  // The cap is applied here, before rendering: 16 is cut to 8, half of the length.
  s.fade_in = capped_fade(16, s.length);  // asked for the whole length
  ASSERT_EQ(s.fade_in, 8u);
  const auto out = render_mono({s}, map, 10, 16);
  EXPECT_EQ(out[0], 0.0f);         // first frame silent
  EXPECT_FLOAT_EQ(out[8], 0.5f);   // middle frame at full gain
  // Frame 4 of 8 gives 0.5 - 0.5 × cos(π / 2) = 0.5, times the 0.5 level.
  EXPECT_FLOAT_EQ(out[4], 0.25f);  // raised cosine halfway
  EXPECT_FLOAT_EQ(out[15], 0.5f);  // no fade-out
}

TEST(Mixer, FadeOutCountsFramesLeft) {
  const AudioBufferMap map{{"k", make_buffer(constant_samples(64, 1, 16384), 1)}};
  auto s = segment("k", 0, 16);
  s.fade_out = 8;
  const auto out = render_mono({s}, map, 0, 16);
  // Nine frames are left here, more than the fade's 8, so the level is still full.
  EXPECT_FLOAT_EQ(out[7], 0.5f);
  EXPECT_FLOAT_EQ(out[12], 0.25f);  // 4 frames left of 8
  // One frame is left, not zero, so the last frame has a gain of about 0.038: nearly silent but
  // not quite.
  EXPECT_LT(out[15], 0.5f * 0.04f);
  EXPECT_GT(out[15], 0.0f);
}

TEST(Mixer, GainAndGainCurveMultiplyAndEnvelopeOffIgnoresThem) {
  const AudioBufferMap map{{"k", make_buffer(constant_samples(64, 1, 16384), 1)}};
  auto s = segment("k", 0, 12);
  s.gain = 2.0f;
  // The curve holds its first value before frame 2 and its last after frame 10, and is linear
  // between points. Two points share frame 6 and the later one wins, so the value drops from 0.75
  // at frame 5 to 0.25 at frame 6.
  s.gain_points = {{2, 0.0f}, {6, 1.0f}, {6, 0.25f}, {10, 0.25f}};
  const auto out = render_mono({s}, map, 0, 12);
  const std::vector<float> curve = {0, 0, 0, 0.25f, 0.5f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
  for (std::size_t d = 0; d < 12; ++d) EXPECT_FLOAT_EQ(out[d], 2.0f * curve[d] * 0.5f) << d;
  // With the envelope off both the gain of 2 and the curve are left out, and the plain 0.5 of the
  // buffer remains.
  const auto raw = render_mono({s}, map, 0, 12, false);
  for (float v : raw) EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(Mixer, AddsOnlyInsideTheSegmentAndSkipsMissingBuffers) {
  const AudioBufferMap map{{"k", make_buffer(constant_samples(64, 1, 16384), 1)}};
  std::vector<float> out(8, 1.0f);
  // The output starts at 1 to show the adding: frames 3 and 4 rise to 1.5, and the segment without
  // a buffer changes nothing.
  Mixer::render_segments(std::vector{segment("k", 3, 2), segment("missing", 0, 8)}, map, 0, out.data(), 8, 1, true);
  EXPECT_EQ(out, (std::vector<float>{1, 1, 1, 1.5f, 1.5f, 1, 1, 1}));
  // The block starts at position 2, so the segment at 3 lands on frames 1 and 2. The 1s and 1.5s
  // from before are gone.
  Mixer::render_block(std::vector{segment("k", 3, 2)}, map, 2, out.data(), 8, 1);
  EXPECT_EQ(out, (std::vector<float>{0, 0.5f, 0.5f, 0, 0, 0, 0, 0}));
}

TEST(Mixer, SegmentEndingPastTheLastPositionDoesNotWrap) {
  const AudioBufferMap map{{"k", make_buffer(constant_samples(64, 1, 16384), 1)}};
  // Start plus length does not fit 64 bits; plain unsigned addition would give UINT64_MAX - 5, an
  // end before the start.
  auto s = segment("k", UINT64_MAX - 4, UINT64_MAX);
  std::vector<float> out(8, 0.0f);
  Mixer::render_segments(std::vector{s}, map, 0, out.data(), 8, 1, true);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
}

}  // namespace
}  // namespace quarn::audio
