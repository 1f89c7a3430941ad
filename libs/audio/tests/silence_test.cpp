#include "quarn/audio/silence.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"

using quarn::audio::SilenceAnalysis;
using quarn::audio::SilenceDetector;
using quarn::audio::SilenceParams;
using quarn::audio::testing::kRate;

namespace {

// Silence with tone bursts at -12 dBFS: each burst is (start ms, length ms).
std::vector<float> bursts(uint32_t total_ms, const std::vector<std::pair<uint32_t, uint32_t>>& on,
                          uint32_t rate = kRate) {
  std::vector<float> s(static_cast<size_t>(rate) * total_ms / 1000, 0.0f);
  for (auto [start, len] : on) {
    const size_t a = static_cast<size_t>(rate) * start / 1000;
    const size_t b = std::min(s.size(), static_cast<size_t>(rate) * (start + len) / 1000);
    for (size_t i = a; i < b; ++i) s[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / rate));
  }
  return s;
}

SilenceAnalysis analyse(const std::vector<float>& s, size_t block, const SilenceParams& p = {}) {
  SilenceDetector d(kRate, 1, p);
  for (size_t i = 0; i < s.size(); i += block) d.push(s.data() + i, std::min(block, s.size() - i));
  return std::move(d).finish(kRate, p);
}

uint64_t frames_in_ms(uint32_t v) { return static_cast<uint64_t>(kRate) * v / 1000; }

}  // namespace

TEST(SilenceDetector, OneSecondOfSilenceIsOneSilentRange) {
  const SilenceAnalysis a = analyse(std::vector<float>(kRate, 0.0f), 4096);
  EXPECT_TRUE(a.sound.empty());
  ASSERT_EQ(a.silence.size(), 1u);
  EXPECT_EQ(a.silence[0].start_frame, 0u);
  EXPECT_EQ(a.silence[0].end_frame, 48000u);
  EXPECT_EQ(a.silence[0].end, quarn::core::Time::create(1, 1));
}

TEST(SilenceDetector, LevelsCoverEveryHopDownToTheEnd) {
  SilenceDetector d(kRate, 1, SilenceParams{});
  d.push(std::vector<float>(kRate, 0.0f));
  // While pushing only complete windows are measured (starts 0 .. 47,040).
  EXPECT_EQ(d.levels().size(), 99u);
}

struct RunCase {
  const char* name;
  uint32_t total_ms;
  std::vector<std::pair<uint32_t, uint32_t>> on;
  // Expected sound regions in frames.
  std::vector<std::pair<uint64_t, uint64_t>> sound;
  size_t silences;
};

TEST(SilenceDetector, RunsAreDroppedPaddedAndMerged) {
  const std::vector<RunCase> cases = {
      {"60 ms burst dropped", 2000, {{1000, 60}}, {}, 1},
      // A 120 ms burst grows by the 50 ms head and 80 ms tail pads, on the 10 ms hop grid.
      {"120 ms burst kept and padded", 2000, {{1000, 120}}, {{frames_in_ms(950), frames_in_ms(1200)}}, 2},
      {"two words 200 ms apart merge", 3000, {{1000, 300}, {1500, 300}}, {{frames_in_ms(950), frames_in_ms(1880)}}, 2},
      {"two words 500 ms apart stay two",
       3000,
       {{500, 300}, {1300, 300}},
       {{frames_in_ms(450), frames_in_ms(880)}, {frames_in_ms(1250), frames_in_ms(1680)}},
       3},
      {"speech from frame 0 has no leading silence", 2000, {{0, 500}}, {{0, frames_in_ms(580)}}, 1},
      {"speech ending 100 ms before the end has no trailing silence",
       2000,
       {{1000, 900}},
       {{frames_in_ms(950), frames_in_ms(1980)}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = bursts(c.total_ms, c.on);
    const SilenceAnalysis a = analyse(samples, 4096);
    ASSERT_EQ(a.sound.size(), c.sound.size());
    for (size_t i = 0; i < c.sound.size(); ++i) {
      // Window edges blur a burst's onset by up to one hop.
      EXPECT_NEAR(static_cast<double>(a.sound[i].start_frame), static_cast<double>(c.sound[i].first), frames_in_ms(10));
      EXPECT_NEAR(static_cast<double>(a.sound[i].end_frame), static_cast<double>(c.sound[i].second), frames_in_ms(20));
    }
    EXPECT_EQ(a.silence.size(), c.silences);
    // The block size never changes the result.
    EXPECT_EQ(analyse(samples, 1000), a);
    EXPECT_EQ(analyse(samples, 1), a);
    EXPECT_EQ(analyse(samples, samples.size()), a);
  }
}

TEST(SilenceDetector, ExactMinimumGapAndSilentRunBothCount) {
  // Without pads and with windows one hop long, runs fall exactly on the bursts' edges.
  SilenceParams p;
  p.window_ms = 10;
  p.pad_head_ms = 0;
  p.pad_tail_ms = 0;
  // 250 ms between the bursts and 250 ms after the last: both exactly the minimum silence.
  const auto samples = bursts(1600, {{500, 300}, {1050, 300}});
  const SilenceAnalysis a = analyse(samples, 4096, p);
  ASSERT_EQ(a.sound.size(), 2u) << "a gap of exactly the minimum keeps the words apart";
  EXPECT_EQ(a.sound[0].start_frame, frames_in_ms(500));
  EXPECT_EQ(a.sound[0].end_frame, frames_in_ms(800));
  EXPECT_EQ(a.sound[1].start_frame, frames_in_ms(1050));
  EXPECT_EQ(a.sound[1].end_frame, frames_in_ms(1350));
  ASSERT_EQ(a.silence.size(), 3u);
  EXPECT_EQ(a.silence[1].start_frame, frames_in_ms(800));
  EXPECT_EQ(a.silence[1].end_frame, frames_in_ms(1050));
  EXPECT_EQ(a.silence[2].start_frame, frames_in_ms(1350));
  EXPECT_EQ(a.silence[2].end_frame, frames_in_ms(1600));
}

TEST(SilenceDetector, HysteresisBand) {
  // A steady level between the two edges keeps whichever state it finds.
  auto level_run = [](std::vector<std::pair<uint32_t, float>> parts) {
    std::vector<float> s;
    for (auto [len_ms, db] : parts) {
      const float amp = std::pow(10.0f, db / 20.0f) * std::sqrt(2.0f);
      for (size_t i = 0; i < frames_in_ms(len_ms); ++i)
        s.push_back(amp * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kRate)));
    }
    return s;
  };
  // Silence then -34 dB: never rises to sound (needs -33).
  EXPECT_TRUE(analyse(level_run({{500, -90.0f}, {1000, -34.0f}}), 4096).sound.empty());
  // -32 dB turns it to sound, and -34 dB afterwards keeps it sound.
  const auto a = analyse(level_run({{500, -90.0f}, {500, -32.0f}, {1000, -34.0f}, {1000, -90.0f}}), 4096);
  ASSERT_EQ(a.sound.size(), 1u);
  EXPECT_NEAR(static_cast<double>(a.sound[0].end_frame), static_cast<double>(frames_in_ms(2000 + 80)),
              frames_in_ms(20));
}

TEST(SilenceDetector, EmptyInputAndZeroRate) {
  EXPECT_EQ(analyse({}, 4096), SilenceAnalysis{});
  SilenceDetector d(0, 1, SilenceParams{});
  d.push(std::vector<float>(100, 0.5f));
  EXPECT_EQ(std::move(d).finish(0, SilenceParams{}), SilenceAnalysis{});
}

TEST(SilenceDetector, InterleavedChannelsAverageTheirEnergy) {
  // Stereo with sound on one channel only is 3 dB quieter than the mono signal.
  const auto mono = bursts(2000, {{500, 1000}});
  std::vector<float> stereo(mono.size() * 2, 0.0f);
  for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = mono[i];
  SilenceDetector d(kRate, 2, SilenceParams{});
  d.push(stereo);
  SilenceDetector m(kRate, 1, SilenceParams{});
  m.push(mono);
  const size_t mid = 100;  // a level inside the burst
  EXPECT_NEAR(d.levels()[mid] - m.levels()[mid], -3.0103, 0.01);
}
