// The real output on SDL's disk driver: what the callback rendered lands in a file.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/output/output.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace quarn::audio {
namespace {

constexpr std::uint64_t kSineFrames = 48000 * 20;

// 1000 Hz at 48000 gives a period of 48 frames, and the peak of 16000 is about 0.49 of full scale.
SharedBufferMap sine_map() {
  std::vector<std::int16_t> s(kSineFrames);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0)));
  auto map = std::make_shared<AudioBufferMap>();
  (*map)["sine"] = testing::make_buffer(std::move(s), 1);
  return map;
}

// The caller passes the channel count of the opened output, so that plan and stream agree.
MixPlan sine_plan(std::uint64_t channels) {
  MixPlan plan;
  plan.channels = channels;
  plan.dry.push_back(testing::segment("sine", 0, kSineFrames));
  plan.segments.push_back(testing::segment("sine", 0, kSineFrames));
  return plan;
}

std::vector<float> read_floats(const fs::path& path) {
  // Opening at the end makes tellg give the file size. The division drops a last partial float,
  // which can occur while the output is still writing.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<float> data(static_cast<std::size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
  return data;
}

// Gives up after 2000 waits of at least 1 ms without failing the test, so callers must check the
// data themselves. Paused callbacks are not counted, so this would only time out after a pause.
void wait_callbacks(const AudioOutput& out, std::uint64_t more) {
  const auto until = audio_output_status(out).callback_count + more;
  for (int i = 0; i < 2000 && audio_output_status(out).callback_count < until; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The member order matters: file is built from dir, so dir has to be declared first.
struct DiskOutput : ::testing::Test {
  test::ScratchDir dir{"audio-output-disk"};
  fs::path file = dir / "out.raw";
  test::ScopedEnv env;
  void SetUp() override {
    // Must run before the output is opened, because SDL picks its driver and the disk file then. A
    // delay of 0 keeps the driver from sleeping between writes, so blocks reach the file faster
    // than real time.
    env.set("SDL_AUDIODRIVER", "disk").set("SDL_DISKAUDIOFILE", file.string()).set("SDL_DISKAUDIODELAY", "0");
  }
};

TEST_F(DiskOutput, PlayFadesInPlaysTheSineFadesOneBlockThenZeros) {
  std::vector<float> data;
  std::size_t channels = 0;
  {
    // The output lives only in this inner scope, so it is gone before the file is read and the
    // data no longer grows.
    auto out = open_audio_output(sine_map());
    ASSERT_TRUE(out) << out.error().message();
    channels = out->channels();
    out->set_mix_plan(sine_plan(channels));
    audio_output_play(*out);
    wait_callbacks(*out, 20);
    audio_output_pause(*out);
    // Paused: the callback no longer counts, so wait on the file instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  data = read_floats(file);
  ASSERT_GT(data.size(), 40 * 512 * channels);
  // Leading silence until play, then the raised-cosine fade-in over one block.
  std::size_t first = 0;
  while (first < data.size() && data[first] == 0.0f) ++first;
  const std::size_t start = first / channels;
  ASSERT_LT(start, data.size() / channels);
  // The first frame of the fade is itself 0, so the search ends just after the block start;
  // rounding down recovers it, as from 1025 to 1024.
  const std::size_t f0 = start - start % 512;  // blocks are 512 frames
  const auto sample = [&](std::size_t frame) { return data[frame * channels]; };
  // The phase counts from f0, because playing starts at frame 0 of the buffer whatever silence
  // came before it in the file.
  const auto expect_sine = [&](std::size_t frame) {
    return 16000.0f / 32768.0f *
           static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(frame - f0) / 48000.0));
  };
  for (std::size_t i = 0; i < 512; ++i) {
    // The gain rises from 0 through 0.5 at frame 256. The tolerance of 2e-4 is well above the
    // rounding of the 16-bit source, at most about 1.5e-5.
    const float g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(i) / 512.0f);
    ASSERT_NEAR(sample(f0 + i), expect_sine(f0 + i) * g, 2e-4) << "fade-in frame " << i;
  }
  std::size_t f = f0 + 512;
  std::size_t steady = 0;
  // Stops at the first frame that leaves the plain sine, a little way into the fade-out. Twenty
  // counted callbacks include the fade-in, so asking for 15 steady blocks leaves some room.
  for (; f < data.size() / channels && std::fabs(sample(f) - expect_sine(f)) < 2e-4; ++f) ++steady;
  EXPECT_GE(steady, 512u * 15);
  // One faded block, starting exactly at a block boundary, then only zeros.
  // The first frames of the fade are within the tolerance of the sine itself.
  const std::size_t fade = f0 + (f - f0) / 512 * 512;
  for (std::size_t i = 0; i < 512; ++i) {
    const float g = 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(i) / 512.0f);
    ASSERT_NEAR(sample(fade + i), expect_sine(fade + i) * g, 2e-4) << "fade-out frame " << i;
  }
  // Runs over samples, not frames, so all channels are checked for silence up to the end of the
  // file.
  for (std::size_t i = (fade + 512) * channels; i < data.size(); ++i) ASSERT_EQ(data[i], 0.0f) << "sample " << i;
}

TEST_F(DiskOutput, ScrubSoundsOnlyWhileTheRateIsAtLeastOneHundredth) {
  auto out = open_audio_output(sine_map());
  ASSERT_TRUE(out) << out.error().message();
  out->set_mix_plan(sine_plan(out->channels()));
  const auto peak_while = [&](double rate) {
    // The anchor is 96000 in each call, so the rate is the one thing that changes between
    // measurements.
    audio_output_set_rate(*out, 96000, rate);
    wait_callbacks(*out, 8);  // what was queued at the old rate leaves first
    // The size is taken after the first wait and marks where the measurement starts. It is in
    // bytes, hence the division by sizeof(float) below.
    const auto before = std::filesystem::file_size(file);
    wait_callbacks(*out, 12);
    const auto data = read_floats(file);
    float peak = 0.0f;
    for (std::size_t i = before / sizeof(float); i < data.size(); ++i) peak = std::max(peak, std::fabs(data[i]));
    return peak;
  };
  audio_output_seek(*out, 96000);
  audio_output_scrub(*out, true);
  EXPECT_TRUE(audio_output_is_scrubbing(*out));
  // Silent and sounding rates alternate, so sound left over from the rate of 1.0 would show up in
  // the measurement at 0.0. The sine peaks near 0.49, which leaves room above 0.3.
  EXPECT_EQ(peak_while(0.005), 0.0f);
  EXPECT_GT(peak_while(1.0), 0.3f);
  EXPECT_EQ(peak_while(0.0), 0.0f);
  EXPECT_GT(peak_while(-0.5), 0.3f);
  audio_output_scrub(*out, false);
  // Leaving scrub seeks to the anchor, and the heard position does not go below the last seek, so
  // the result is exact despite the latency.
  EXPECT_EQ(audio_output_status(*out).heard_position, 96000u);
}

TEST(AudioOutputOpen, InvalidDriverGivesNoDevice) {
  test::ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "no-such-driver");
  auto out = open_audio_output(std::make_shared<AudioBufferMap>());
  // Asserted, not just expected, because the next line reads the error, which exists only if
  // opening failed.
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "No default audio output device available");
}

TEST(AudioOutputOpen, BufferSizeAndFormatChoices) {
  using platform::AudioBufferRange;
  // 512 frames are asked for only when the device's range is known and includes them. A minimum of
  // 1024 or an unknown range gives 0.
  EXPECT_EQ(stream_buffer_frames(AudioBufferRange{64, 8192}), 512u);
  EXPECT_EQ(stream_buffer_frames(AudioBufferRange{1024, 8192}), 0u);
  EXPECT_EQ(stream_buffer_frames(std::nullopt), 0u);
  EXPECT_EQ(stream_format(platform::AudioSampleType::I16), platform::AudioStreamFormat::I16);
  EXPECT_EQ(stream_format(platform::AudioSampleType::F32), platform::AudioStreamFormat::F32);
  // A sample type that is neither of the two named ones falls back to float.
  EXPECT_EQ(stream_format(platform::AudioSampleType::Other), platform::AudioStreamFormat::F32);
}

}  // namespace
}  // namespace quarn::audio
