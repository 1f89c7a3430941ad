/*
 * Checks waveform peaks from PCM to screen columns, along with the analysis file that caches them
 * next to an optional loudness. Peaks form levels of min, max and RMS buckets, each level four
 * times coarser than the one before. The file tests write an analysis, change chosen bytes at
 * fixed offsets and expect the reader to return either an equal value or nothing. The fixture
 * tests at the end join both halves: a usable stored file is reused, while a damaged or mismatched
 * one is rebuilt from the PCM and written again.
 */
#include "quarn/ingest/waveform.hpp"

#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quarn/ingest/cache_key.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace audio = quarn::audio;
using namespace quarn::ingest;
using namespace quarn::ingest::testing;

namespace {

// Samples are interleaved, so the frame count is the sample count divided by the channels;
// channels must not be 0.
WaveformPeaks peaks_of(const std::vector<std::int16_t>& s, std::uint32_t channels) {
  return build_waveform_peaks(s, s.size(), 48000, channels, s.size() / channels);
}

std::string as_string(const std::vector<std::byte>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

template <typename T>
void poke(std::string& bytes, std::size_t offset, T v) {
  // Copied with memcpy because the offsets are often unaligned, the peaks block starting at byte
  // 17. It overwrites in place and never grows the string, so offset plus size must lie inside it.
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// Offsets in the analysis file: container 17 bytes, then the peaks block.
constexpr std::size_t kPeaks = 17;
// The peaks block opens with magic (8), version (4), rate (4), channels (4) and total frames (8),
// which makes 28 bytes. The level count is therefore at 45 and the first level at 49.
constexpr std::size_t kLevelCount = kPeaks + 28;
constexpr std::size_t kFirstLevel = kPeaks + 32;

}  // namespace

TEST(WaveformPeaks, OneFrameAndSixtyFiveFrames) {
  const auto one = peaks_of({-1234}, 1);
  ASSERT_EQ(one.levels.size(), 7u);
  for (int k = 0; k < 7; ++k) {
    // Gives 64, 256, 1024 and so on up to 262144 frames. Even a single frame produces all seven
    // levels.
    EXPECT_EQ(one.levels[k].frames_per_bucket, 64u << (2 * k));
    ASSERT_EQ(one.levels[k].channels[0].size(), 1u);
    EXPECT_EQ(one.levels[k].channels[0][0], (PeakBucket{-1234, -1234, 1234}));
  }

  // 65 frames are one more than a level-0 bucket holds, so the second bucket has frame 64 alone.
  // The channels get different ramps, f and -3f, so that swapped channels would show.
  std::vector<std::int16_t> s(65 * 2);
  for (int f = 0; f < 65; ++f) {
    s[2 * f] = static_cast<std::int16_t>(f);
    s[2 * f + 1] = static_cast<std::int16_t>(-3 * f);
  }
  const auto p = peaks_of(s, 2);
  ASSERT_EQ(p.levels[0].channels[0].size(), 2u);
  double sq = 0;
  for (int f = 0; f < 64; ++f) sq += double(f) * f;
  EXPECT_EQ(p.levels[0].channels[0][0],
            (PeakBucket{0, 63, static_cast<std::uint16_t>(std::lround(std::sqrt(sq / 64)))}));
  EXPECT_EQ(p.levels[0].channels[0][1], (PeakBucket{64, 64, 64}));
  EXPECT_EQ(p.levels[0].channels[1][1], (PeakBucket{-192, -192, 192}));
  ASSERT_EQ(p.levels[1].channels[0].size(), 1u);
  // A coarser RMS is made from the stored, rounded RMS values with equal weight per bucket,
  // however few frames one holds. Here 37 and 64 give sqrt((1369 + 4096) / 2), about 52, whereas
  // weighing by frames would give about 37.
  const double r0 = p.levels[0].channels[0][0].rms;
  EXPECT_EQ(p.levels[1].channels[0][0],
            (PeakBucket{0, 64, static_cast<std::uint16_t>(std::lround(std::sqrt((r0 * r0 + 64.0 * 64.0) / 2)))}));
  EXPECT_EQ(p.total_frames, 65u);
  EXPECT_EQ(p.channels, 2u);
  EXPECT_TRUE(peaks_of({}, 1).levels[0].channels[0].empty());
}

TEST(WaveformPeaks, FullScaleRmsStaysInRange) {
  // The RMS of constant -32768 is 32768, one more than a signed 16-bit value can hold, so the
  // field has to be unsigned.
  const auto p = peaks_of(std::vector<std::int16_t>(256, -32768), 1);
  EXPECT_EQ(p.levels[0].channels[0][0], (PeakBucket{-32768, -32768, 32768}));
  EXPECT_EQ(p.levels[6].channels[0][0].rms, 32768);
}

TEST(AnalysisFile, RoundTripAndLayout) {
  const std::vector<std::int16_t> s = {100, -200, 300, 32767, -32768, 5};
  const SourceAnalysis a{peaks_of(s, 2), -23.5f};
  const auto bytes = write_analysis_file(a);
  const std::string text = as_string(bytes);
  EXPECT_EQ(text.substr(0, 8), "QUARANLZ");
  EXPECT_EQ(text.substr(kPeaks, 8), "KELDPEAK");
  // Byte 12, after the magic and the version, tells whether a loudness follows in the next four
  // bytes. Three stereo frames fit one bucket per level, so the file size is 49 + 7 * (8 + 12) =
  // 189.
  EXPECT_EQ(text[12], 1);
  // 7 levels, each one bucket for each of two channels.
  EXPECT_EQ(bytes.size(), kFirstLevel + 7u * (8 + 2 * 6));

  const fs::path dir = scratch_dir("analysis-roundtrip");
  write_bytes(dir / "a.analysis", text);
  EXPECT_EQ(read_analysis_file(dir / "a.analysis"), a);

  // Absent loudness is five zero bytes and reads as absent.
  const SourceAnalysis quiet{a.peaks, std::nullopt};
  const std::string q = as_string(write_analysis_file(quiet));
  EXPECT_EQ(q.substr(12, 5), std::string(5, '\0'));
  write_bytes(dir / "q.analysis", q);
  EXPECT_EQ(read_analysis_file(dir / "q.analysis"), quiet);
}

// A level without buckets stores no byte per channel, so many channels outnumber the
// bytes of such a block; the reader still takes back what the writer wrote.
TEST(AnalysisFile, EmptyLevelsOfManyChannelsRoundTrip) {
  WaveformPeaks mixed{48000, 12, 64, {}};
  // Twelve copies of a one-bucket list; the level after it has twelve empty lists. The reader must
  // accept a level without buckets even when it follows a full one.
  mixed.levels.push_back(PeakLevel{64, std::vector<std::vector<PeakBucket>>(12, {PeakBucket{-1, 2, 1}})});
  mixed.levels.push_back(PeakLevel{256, std::vector<std::vector<PeakBucket>>(12)});
  const std::pair<const char*, WaveformPeaks> cases[] = {
      {"9 channels, no frames", peaks_of({}, 9)},
      {"1000 channels, no frames", build_waveform_peaks({}, 0, 48000, 1000, 0)},
      {"65536 channels, no frames", build_waveform_peaks({}, 0, 48000, 65536, 0)},
      {"12 channels, a full level then an empty one", mixed},
  };
  const fs::path dir = scratch_dir("analysis-empty-levels");
  for (const auto& [what, peaks] : cases) {
    SCOPED_TRACE(what);
    const SourceAnalysis a{peaks, -30.0f};
    write_bytes(dir / "e.analysis", as_string(write_analysis_file(a)));
    EXPECT_EQ(read_analysis_file(dir / "e.analysis"), a);
  }
  // Past that allowance an empty block's channel count is refused before any list is made.
  std::string huge = as_string(write_analysis_file(SourceAnalysis{peaks_of({}, 1), std::nullopt}));
  // Offset 16 in the peaks block is the channel count.
  poke<std::uint32_t>(huge, kPeaks + 16, 0xffffffffu);
  write_bytes(dir / "h.analysis", huge);
  EXPECT_FALSE(read_analysis_file(dir / "h.analysis"));
}

TEST(AnalysisFile, VersionOnePeaksReadWithoutRms) {
  // A version-1 block: four-byte buckets.
  std::string b = "QUARANLZ";
  // The length is given because the text contains zero bytes. This is the container's version,
  // which is separate from the peaks version written after the second magic.
  b.append("\x01\0\0\0", 4);
  b.push_back('\0');
  b.append(4, '\0');
  b += "KELDPEAK";
  const auto u32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  u32(1);
  u32(48000);
  u32(1);
  const std::uint64_t frames = 70;
  b.append(reinterpret_cast<const char*>(&frames), 8);
  u32(1);
  // 70 frames at 64 per bucket need two buckets. Each is stored as min and max only, and the
  // reader fills in an RMS of 0.
  u32(64);
  u32(2);
  for (std::int16_t v : {std::int16_t{-5}, std::int16_t{7}, std::int16_t{-1}, std::int16_t{1}})
    b.append(reinterpret_cast<const char*>(&v), 2);
  const fs::path p = scratch_dir("analysis-v1") / "v1.analysis";
  write_bytes(p, b);
  auto a = read_analysis_file(p);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->loudness_lufs);
  EXPECT_EQ(a->peaks.levels[0].channels[0], (std::vector<PeakBucket>{{-5, 7, 0}, {-1, 1, 0}}));
}

TEST(AnalysisFile, CorruptFilesReadAsAbsent) {
  const SourceAnalysis a{peaks_of(std::vector<std::int16_t>(1000, 7), 1), -20.0f};
  const std::string good = as_string(write_analysis_file(a));
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  const Case cases[] = {
      {"container version 2", [](std::string& b) { poke<std::uint32_t>(b, 8, 2); }},
      {"wrong magic", [](std::string& b) { b[0] = 'X'; }},
      {"peaks version 3", [](std::string& b) { poke<std::uint32_t>(b, kPeaks + 8, 3); }},
      {"wrong peaks magic", [](std::string& b) { b[kPeaks] = 'X'; }},
      {"no levels", [](std::string& b) { poke<std::uint32_t>(b, kLevelCount, 0); }},
      {"huge level count", [](std::string& b) { poke<std::uint32_t>(b, kLevelCount, 0xffffffffu); }},
      {"zero frames per bucket", [](std::string& b) { poke<std::uint32_t>(b, kFirstLevel, 0); }},
      {"huge bucket count", [](std::string& b) { poke<std::uint32_t>(b, kFirstLevel + 4, 0xfffffff0u); }},
      {"huge channel count", [](std::string& b) { poke<std::uint32_t>(b, kPeaks + 16, 0x7fffffffu); }},
      {"truncated", [](std::string& b) { b.resize(b.size() - 1); }},
      {"header only", [](std::string& b) { b.resize(12); }},
      {"empty", [](std::string& b) { b.clear(); }},
  };
  const fs::path dir = scratch_dir("analysis-corrupt");
  for (const Case& c : cases) {
    // Every case starts from a fresh good copy, so a refusal can only come from that one change.
    std::string b = good;
    c.spoil(b);
    write_bytes(dir / "x.analysis", b);
    EXPECT_FALSE(read_analysis_file(dir / "x.analysis")) << c.what;
  }
  EXPECT_FALSE(read_analysis_file(dir / "missing.analysis"));
  EXPECT_FALSE(read_analysis_file(dir));
  // Opening a pipe that has no writer normally blocks a reader, so this call would hang the test
  // if the reader opened it like a plain file.
  ASSERT_EQ(::mkfifo((dir / "pipe.analysis").c_str(), 0600), 0);
  EXPECT_FALSE(read_analysis_file(dir / "pipe.analysis"));
  // Bytes after the last level are not looked at.
  write_bytes(dir / "x.analysis", good + "trailing");
  EXPECT_EQ(read_analysis_file(dir / "x.analysis"), a);
}

TEST(PeaksToColumns, ZoomsAndEdges) {
  std::vector<std::int16_t> s(48000);
  // A sawtooth from 0 to 999, so the expected extremes of a bucket can be read off its frame
  // numbers.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i % 1000);
  const auto p = peaks_of(s, 1);

  // An empty range, zero columns or a source without frames gives no columns at all, unlike a
  // start past the end, which still gives the number asked for.
  EXPECT_TRUE(peaks_to_columns(p, 0, 10, 10, 5).empty());
  EXPECT_TRUE(peaks_to_columns(p, 0, 0, 100, 0).empty());
  EXPECT_TRUE(peaks_to_columns(peaks_of({}, 1), 0, 0, 100, 4).empty());
  // At or past the end: the asked number of empty columns.
  EXPECT_EQ(peaks_to_columns(p, 0, 48000, 50000, 3), std::vector<PeakBucket>(3));

  // Narrower than one level-0 bucket per column: level 0, buckets repeated.
  const auto fine = peaks_to_columns(p, 0, 0, 64, 4);
  ASSERT_EQ(fine.size(), 4u);
  for (const auto& b : fine) EXPECT_EQ(b, p.levels[0].channels[0][0]);

  // A whole-source tile at 100 columns: 480 frames per column, level 1 (256 frames).
  const auto tile = peaks_to_columns(p, 5, 0, 48000, 100);
  ASSERT_EQ(tile.size(), 100u);
  // Column 0 spans frames 0 to 479, but whole buckets are merged, so its maximum is 511 and not
  // 479.
  EXPECT_EQ(tile[0].min, 0);
  EXPECT_EQ(tile[0].max, 511);  // buckets 0 and 1 of level 1: frames 0..511
  // Channel index past the last is clamped.
  EXPECT_EQ(tile, peaks_to_columns(p, 0, 0, 48000, 100));

  // Coarsest level: one column over the whole source merges every level-6 bucket.
  const auto all = peaks_to_columns(p, 0, 0, 48000 * 100, 1);
  EXPECT_EQ(all[0], p.levels[6].channels[0][0]);

  // An end beyond the source counts only the frames it has.
  EXPECT_EQ(peaks_to_columns(p, 0, 0, 1000000, 100), tile);

  // Hand-made peaks with no levels or zero-frame levels never crash.
  WaveformPeaks odd{48000, 1, 100, {}};
  EXPECT_EQ(peaks_to_columns(odd, 0, 0, 100, 2), std::vector<PeakBucket>(2));
  // A level of zero frames per bucket cannot be mapped to frames, so its bucket is ignored and the
  // columns stay empty.
  odd.levels.push_back(PeakLevel{0, {{PeakBucket{1, 2, 3}}}});
  EXPECT_EQ(peaks_to_columns(odd, 0, 0, 100, 2), std::vector<PeakBucket>(2));
}

class Analysis : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests do not share cache entries. The two paths
  // below are built from this member and must stay declared after it.
  fs::path dir_ =
      scratch_dir(std::string("analysis-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path root_ = dir_ / "cache";
  fs::path source_ = dir_ / "source.wav";
  void SetUp() override { write_bytes(source_, "stand-in source bytes"); }
  fs::path file() { return root_ / (cache_entry_base(source_, root_).value().key + ".analysis"); }
};

TEST_F(Analysis, BuildsStoresAndReuses) {
  const audio::AudioBuffer silent = audio::AudioBuffer::from_pcm(std::vector<std::int16_t>(48000, 0), 1);
  const auto a = load_or_build_analysis(source_, silent, root_);
  ASSERT_TRUE(a.loudness_lufs);
  // Silence gives a finite loudness, not an absent one.
  EXPECT_NEAR(*a.loudness_lufs, -66.9897f, 1e-4);
  EXPECT_EQ(a.peaks.total_frames, 48000u);
  EXPECT_EQ(read_analysis_file(file()), a);

  // A stored file with matching counts is used as it is, even without loudness.
  SourceAnalysis stored = a;
  // Dropping the loudness and six levels makes the stored copy differ from anything a rebuild
  // would give, so getting it back proves that the file was used.
  stored.loudness_lufs.reset();
  stored.peaks.levels.resize(1);
  write_bytes(file(), as_string(write_analysis_file(stored)));
  EXPECT_EQ(load_or_build_analysis(source_, silent, root_), stored);

  // One frame more in the PCM: rebuilt and rewritten.
  const audio::AudioBuffer longer = audio::AudioBuffer::from_pcm(std::vector<std::int16_t>(48001, 0), 1);
  const auto rebuilt = load_or_build_analysis(source_, longer, root_);
  EXPECT_EQ(rebuilt.peaks.total_frames, 48001u);
  EXPECT_EQ(rebuilt.peaks.levels.size(), 7u);
  EXPECT_TRUE(rebuilt.loudness_lufs);
  EXPECT_EQ(read_analysis_file(file()), rebuilt);

  // Another channel count with the same sample count: rebuilt.
  const audio::AudioBuffer stereo = audio::AudioBuffer::from_pcm(std::vector<std::int16_t>(48002, 0), 2);
  EXPECT_EQ(load_or_build_analysis(source_, stereo, root_).peaks.channels, 2u);
}

// 57 bytes: one level of zero buckets for 0xFFFFFFFF channels.
std::string zero_bucket_level_file(std::uint32_t channels) {
  // The size is 17 bytes of container, 32 up to and including the level count, and 8 for one level
  // header. Zeros are appended before each poke because poke cannot extend the string; fields left
  // at zero mean no loudness, no frames and no buckets.
  std::string b = "QUARANLZ";
  b.append(9, '\0');
  poke<std::uint32_t>(b, 8, 1);
  b += "KELDPEAK";
  b.append(32 - 8, '\0');
  poke<std::uint32_t>(b, 17 + 8, 2);
  poke<std::uint32_t>(b, 17 + 12, 48000);
  poke<std::uint32_t>(b, 17 + 16, channels);
  poke<std::uint32_t>(b, 17 + 28, 1);
  b.append(8, '\0');
  poke<std::uint32_t>(b, 17 + 32, 64);
  return b;
}

TEST(AnalysisFile, ChannelCountsOfEmptyLevelsAreBoundedByTheFile) {
  const fs::path dir = scratch_dir("analysis-channels");
  const std::string hostile = zero_bucket_level_file(0xffffffffu);
  ASSERT_EQ(hostile.size(), 57u);
  write_bytes(dir / "x.analysis", hostile);
  EXPECT_FALSE(read_analysis_file(dir / "x.analysis"));
  // A smaller count that is still far too large for so short a file, so the refusal does not
  // depend on the extreme value above.
  write_bytes(dir / "x.analysis", zero_bucket_level_file(100'000'000u));
  EXPECT_FALSE(read_analysis_file(dir / "x.analysis"));
  // What an empty source really stores still reads.
  write_bytes(dir / "x.analysis", zero_bucket_level_file(2));
  auto empty = read_analysis_file(dir / "x.analysis");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->peaks.channels, 2u);
  const SourceAnalysis silent{peaks_of({}, 2), -70.0f};
  write_bytes(dir / "x.analysis", as_string(write_analysis_file(silent)));
  EXPECT_EQ(read_analysis_file(dir / "x.analysis"), silent);
}

TEST_F(Analysis, CorruptFileIsRebuilt) {
  const audio::AudioBuffer pcm = audio::AudioBuffer::from_pcm(std::vector<std::int16_t>(6400, 100), 2);
  const auto a = load_or_build_analysis(source_, pcm, root_);
  std::string b = read_bytes(file());
  // The channel and frame counts still match the PCM, so only the reader's refusal of the zero
  // bucket width can cause the rebuild.
  poke<std::uint32_t>(b, kFirstLevel, 0);
  write_bytes(file(), b);
  EXPECT_EQ(load_or_build_analysis(source_, pcm, root_), a);
  // The repaired analysis must also be back on disk, or each later load would build it again.
  EXPECT_EQ(read_analysis_file(file()), a);
  write_bytes(file(), zero_bucket_level_file(0xffffffffu));
  EXPECT_EQ(load_or_build_analysis(source_, pcm, root_), a);
  EXPECT_EQ(read_analysis_file(file()), a);
}

TEST_F(Analysis, WithoutAKeyNothingIsStored) {
  const audio::AudioBuffer pcm = audio::AudioBuffer::from_pcm(std::vector<std::int16_t>(640, 100), 1);
  // A source that does not exist gives no cache key, yet the peaks are still built from the PCM
  // passed in.
  const auto a = load_or_build_analysis(dir_ / "missing.wav", pcm, root_);
  EXPECT_EQ(a.peaks.total_frames, 640u);
  // The folder may be absent or present but empty. The existence check comes first because
  // is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(root_) && !fs::is_empty(root_));
}
