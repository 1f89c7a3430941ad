// Stretched renders in a real cache folder: written once, then mapped again.
#include "quarn/ingest/stretch_job.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarn/audio/pcm_file.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {
namespace {

// Puts the same 440 Hz sample in both channels, interleaved, at a peak of 9000, well inside the
// 16-bit range.
audio::SharedAudioBuffer tone(std::size_t frames) {
  std::vector<std::int16_t> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = s[2 * i + 1] =
        static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0)));
  }
  return std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(std::move(s), 2));
}

// The file names stay the same whatever the key, so two jobs in one folder meet on the same pair
// of files and only the key or the length tells them apart.
StretchJob job_in(const fs::path& dir, std::string key, audio::SharedAudioBuffer source) {
  StretchJob job;
  job.key = std::move(key);
  job.pcm_path = dir / "k-stretch-0a1b2c.pcm";
  job.header_path = dir / "k-stretch-0a1b2c.pcm.json";
  // The range holds 52,800 - 4,800 = 48,000 source frames and is spread over 60,000 output frames,
  // a speed of 48,000 / 60,000 = 0.8.
  job.src_in_frame = 4800;
  job.src_out_frame = 52800;
  job.out_frames = 60000;
  job.source = std::move(source);
  return job;
}

TEST(StretchJob, WritesOnceThenMapsTheRender) {
  const test::ScratchDir dir("stretch-job");
  const auto source = tone(96000);
  const StretchJob job = job_in(dir.path(), "media-1|4800|52800|x0.8", source);
  auto first = run_stretch_job(*source, job);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->is_mapped());
  EXPECT_EQ(first->frames(), 60000u);
  EXPECT_EQ(first->channels(), 2u);
  auto header = audio::read_pcm_header_file(job.header_path);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, audio::PcmCacheHeader::create(48000, 2, 60000));
  // The part file's name carries the writing process's id, here this test's own; none may remain
  // once the render has its final name.
  EXPECT_FALSE(fs::exists(dir.path() / ("k-stretch-0a1b2c.part-" + std::to_string(::getpid()) + ".pcm")));

  const auto written = fs::last_write_time(job.pcm_path);
  // Without the pause, a second write could fall within the file clock's step and leave the same
  // time, hiding a needless render.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto second = run_stretch_job(*source, job);
  ASSERT_TRUE(second);
  EXPECT_EQ(fs::last_write_time(job.pcm_path), written) << "the second job wrote again";
  EXPECT_TRUE(std::equal(first->samples().begin(), first->samples().end(), second->samples().begin()));
}

TEST(StretchJob, AnotherKeyOrAWrongHeaderIsRenderedAgain) {
  const test::ScratchDir dir("stretch-job-mismatch");
  const auto source = tone(96000);
  const StretchJob job = job_in(dir.path(), "media-1|a", source);
  ASSERT_TRUE(run_stretch_job(*source, job));
  const auto written = fs::last_write_time(job.pcm_path);
  // Here the pause keeps a real second render from getting the first one's time, which would fail
  // the inequality below.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Same file names (24 bits of the hash), another key.
  const StretchJob other = job_in(dir.path(), "media-1|b", source);
  ASSERT_TRUE(run_stretch_job(*source, other));
  EXPECT_NE(fs::last_write_time(job.pcm_path), written);

  // The key is unchanged and only the length differs, so the cached 60,000 frames must not be
  // mapped for a request of 70,000.
  StretchJob longer = other;
  longer.out_frames = 70000;
  auto again = run_stretch_job(*source, longer);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->frames(), 70000u);
}

TEST(StretchJob, SourceShorterThanTheRangeStillFillsTheOutput) {
  const test::ScratchDir dir("stretch-job-short");
  // The source ends inside the range: only frames 4,800 to 9,999 exist, 5,200 of the 48,000 asked
  // for, yet the output keeps its full length.
  const auto source = tone(10000);
  auto job = job_in(dir.path(), "short", source);
  auto out = run_stretch_job(*source, job);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->frames(), 60000u);
}

TEST(StretchJob, UnwritableFolderGivesTheErrorText) {
  const test::ScratchDir dir("stretch-job-missing");
  const auto source = tone(9600);
  // Neither folder is created, so the job has to report the failure and not make its parent
  // folders.
  auto job = job_in(dir.path() / "no" / "such", "k", source);
  auto out = run_stretch_job(*source, job);
  ASSERT_FALSE(out);
  EXPECT_FALSE(out.error().message().empty());
}

TEST(StretchJob, CachePathsCarrySixHexDigitsOfTheKeyHash) {
  const test::ScratchDir dir("stretch-paths");
  const fs::path media = dir.path() / "clip.wav";
  std::ofstream(media) << "x";
  auto paths = export_cache_paths(media, "key", dir.path() / "cache");
  ASSERT_TRUE(paths) << paths.error().message();
  const std::string name = paths->pcm.filename().string();
  const auto at = name.find("-stretch-");
  ASSERT_NE(at, std::string::npos);
  // "-stretch-" is nine characters long, so the digits start at at + 9.
  const std::string hex = name.substr(at + 9, 6);
  // The mask keeps the low 24 bits and the format pads with zeros, so a small value such as 0xabc
  // still gives six digits, 000abc.
  EXPECT_EQ(hex, fmt::format("{:06x}", platform::fnv1a64("key") & 0xffffffu));
  EXPECT_EQ(paths->header.string(), paths->pcm.string() + ".json");
}

}  // namespace
}  // namespace quarn::ingest
