// Time-stretch and the scrub renderer on generated tones.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/output/output.hpp"
#include "quarn/audio/stretch/time_stretch.hpp"

namespace quarn::audio {
namespace {

// Interleaved samples with the same value in every channel, so tests can compare channels or read
// just the first. amp must stay within the int16 range.
std::vector<std::int16_t> pcm_sine(double hz, std::size_t frames, std::size_t channels, double amp = 12000.0) {
  std::vector<std::int16_t> s(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amp * std::sin(2 * std::numbers::pi * hz * i / 48000.0)));
    for (std::size_t c = 0; c < channels; ++c) s[i * channels + c] = v;
  }
  return s;
}

// Frequency of the strongest bin, refined by a parabola through its neighbours.
template <class T>
double peak_hz(const std::vector<T>& x, std::size_t channels, std::size_t from, std::size_t n) {
  // Only bins from about 300 to 600 Hz are filled and the rest stay 0, so a tone outside that band
  // is not found. With n = 32768 these are bins 204 to 408, each about 1.46 Hz wide.
  std::vector<double> mag(n / 2);
  for (std::size_t k = 300 * n / 48000; k < 600 * n / 48000; ++k) {
    std::complex<double> acc = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // A Hann window fades both ends of the stretch, which limits leakage when the tone does not
      // fit a whole number of periods.
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
      // Reads the first channel only, and needs from + n frames in x.
      acc += w * static_cast<double>(x[(from + i) * channels]) *
             std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * i) / n);
    }
    mag[k] = std::abs(acc);
  }
  std::size_t best = 1;
  // The first and last bins are left out so that best always has a neighbour on each side.
  for (std::size_t k = 1; k + 1 < mag.size(); ++k) {
    if (mag[k] > mag[best]) best = k;
  }
  // The small constant keeps the logarithm finite for bins that are 0.
  const double a = std::log(mag[best - 1] + 1e-9), b = std::log(mag[best] + 1e-9), c = std::log(mag[best + 1] + 1e-9);
  // The parabola's top, in bins from best. Equal neighbours give 0; a = 1, b = 3, c = 2 give 0.5 *
  // -1 / -3, about 0.17 towards the higher bin.
  const double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return (static_cast<double>(best) + shift) * 48000.0 / static_cast<double>(n);
}

TEST(TimeStretch, EdgeCasesGiveExactLengths) {
  const std::vector<std::int16_t> silence(48000, 0);
  const auto half = time_stretch(silence, 1, 24000);
  ASSERT_EQ(half.size(), 24000u);
  for (auto v : half) ASSERT_EQ(v, 0);

  const auto tone = pcm_sine(440, 4800, 2);
  const auto one = time_stretch(tone, 2, 1);
  // The length is asked for in frames but returned in samples: one stereo frame is 2.
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], tone[0]);

  // With no input the requested length is still delivered, as zeros; zero channels or zero frames
  // give an empty result.
  EXPECT_EQ(time_stretch({}, 2, 10), std::vector<std::int16_t>(20, 0));
  EXPECT_TRUE(time_stretch(tone, 0, 10).empty());
  EXPECT_TRUE(time_stretch(tone, 2, 0).empty());
}

TEST(TimeStretch, SineKeepsItsPitchAtBothSpeeds) {
  const auto tone = pcm_sine(440, 96000, 2);
  for (const double speed : {0.8, 1.25}) {
    // Speed 0.8 gives 120000 frames and 1.25 gives 76800. Both cover the 8192 + 32768 frames that
    // peak_hz reads.
    const auto out_frames = static_cast<std::uint64_t>(std::llround(96000 / speed));
    const auto out = time_stretch(tone, 2, out_frames);
    ASSERT_EQ(out.size(), 2 * out_frames) << speed;
    const double hz = peak_hz(out, 2, 8192, 32768);
    EXPECT_NEAR(hz, 440.0, 0.5) << "speed " << speed;
    // The channels were equal going in, so they stay equal only if both are cut and blended at the
    // same places.
    for (std::size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
  }
}

TEST(TimeStretch, FirstBlockStartsOnTheInput) {
  const auto tone = pcm_sine(440, 9600, 1);
  const auto out = time_stretch(tone, 1, 12000);
  EXPECT_EQ(out[0], tone[0]);
  EXPECT_EQ(out[1], tone[1]);
}

TEST(WsolaBestOffset, SilentReferenceGivesTheCentreAndShiftsAreFound) {
  // The window is 1984 = 1024 + 960 frames, so the reference fits at every offset from 0 to 960.
  // Silence favours none of them, and the centre is 480.
  std::vector<float> ref(1024 * 2, 0.0f), win(1984 * 2, 0.0f);
  EXPECT_EQ(wsola_best_offset(ref, win, 2, 960), 480u);
  // The window holds the reference's material 300 frames in.
  for (std::size_t i = 0; i < 1984; ++i) {
    // The pitch rises along the window, so the material does not repeat and offset 300 is the one
    // exact match.
    const float v = std::sin(0.05f * static_cast<float>(i) + 0.001f * static_cast<float>(i * i) / 10.0f);
    win[i * 2] = win[i * 2 + 1] = v;
  }
  for (std::size_t i = 0; i < 1024; ++i) ref[i * 2] = ref[i * 2 + 1] = win[(300 + i) * 2];
  EXPECT_EQ(wsola_best_offset(ref, win, 2, 960), 300u);
  // A single sample is less than one stereo frame, so there is nothing to compare and the centre
  // is returned.
  EXPECT_EQ(wsola_best_offset(std::span<const float>(ref.data(), 1), win, 2, 960), 480u);
}

TEST(ShuttleRenderer, ScrubAtRateOneKeepsTheSinePitch) {
  OutputShared shared;
  auto map = std::make_shared<AudioBufferMap>();
  (*map)["s"] = testing::make_buffer(pcm_sine(440, 480000, 1), 1);
  shared.buffers.publish(std::make_unique<SharedBufferMap>(map));
  MixPlan plan;
  plan.channels = 2;
  plan.dry.push_back(testing::segment("s", 0, 480000));
  shared_set_mix_plan(shared, std::move(plan));
  shared_seek(shared, 48000);
  shared_scrub(shared, true);

  CallbackContext context;
  std::vector<float> heard;
  std::uint64_t anchor = 48000;
  for (int i = 0; i < 200; ++i) {
    // The anchor is sent again before every block and moves by 256 frames, the length of a block,
    // so position and rate agree on normal speed.
    shared_set_rate(shared, anchor, 1.0);
    std::vector<float> block(256 * 2);
    const auto now = std::chrono::steady_clock::now();
    output_callback(shared, block.data(), block.size(), context, {now, now + std::chrono::milliseconds(20)}, 48000, 2);
    // Audio left over between callbacks must stay below 1024 stereo frames and not pile up over
    // the 200 calls.
    ASSERT_LT(context.shuttle.pending.size(), 1024u * 2);
    heard.insert(heard.end(), block.begin(), block.end());
    anchor += 256;  // the playhead moves at the drag's speed
  }
  // 200 blocks of 256 are 51200 frames, enough for the 40960 that are read. The tolerance of 4.4
  // Hz is 1%.
  const double hz = peak_hz(heard, 2, 8192, 32768);
  EXPECT_NEAR(hz, 440.0, 4.4);
}

TEST(ShuttleRenderer, EmptyPlanGivesSilenceAndZeroChannelsAreGuarded) {
  OutputShared shared;
  shared.mix.publish(std::make_unique<MixPlan>());
  shared.buffers.publish(std::make_unique<SharedBufferMap>(std::make_shared<AudioBufferMap>()));
  shared_set_rate(shared, 300, 8.0);
  ShuttleRenderer r;
  r.activate(shared);
  // The anchor lies only 300 frames in, and the unsigned read position is expected to be 0.
  EXPECT_EQ(r.read_pos, 0u);
  // Filled with 1 so that the zeros checked below can only come from render().
  std::vector<float> block(512 * 2, 1.0f);
  r.render(shared, AudioBufferMap{}, block.data(), block.size(), 2, 1000);
  for (float v : block) ASSERT_EQ(v, 0.0f);
  std::vector<float> any(8, 1.0f);
  // Zero channels leave no frame size to divide by, yet the whole buffer must still be cleared.
  r.render(shared, AudioBufferMap{}, any.data(), any.size(), 0, 0);
  for (float v : any) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace quarn::audio
