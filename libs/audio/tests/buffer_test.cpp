/*
 * Checks how cached PCM is read back from disk. The sample file holds bare 16-bit values, so the
 * caller passes the expected sample and channel counts and the file's length is held against them.
 * The header is a JSON file of its own, tested for the forms it accepts and the exact texts of its
 * refusals. The last tests cover the file names and buffers made in memory.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/audio/pcm_file.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::audio {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so the files of one test do not reach the
// next through these members.
class PcmFileTest : public ::testing::Test {
 protected:
  // Writes the samples as they lie in memory, two bytes each. The extra zero bytes make a file
  // longer than its count allows, even by half a sample.
  fs::path write(const std::string& name, const std::vector<std::int16_t>& samples, int extra_bytes = 0) {
    const fs::path p = dir_ / name;
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    for (int i = 0; i < extra_bytes; ++i) f.put('\0');
    return p;
  }

  // Must stay above dir_: members are initialised in the order of declaration, and dir_ takes its
  // path from here.
  quarn::test::ScratchDir scratch_{"audio-buffer"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(PcmFileTest, ExactSizeMapsTheSamples) {
  const std::vector<std::int16_t> s = {1, -2, 3, -4, 32767, -32768};
  // The count is in samples, not frames: 6 samples on 2 channels make 3 frames.
  const auto b = read_pcm_file(write("a.pcm", s), 6, 2);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_TRUE(b->is_mapped());
  EXPECT_EQ(b->channels(), 2u);
  EXPECT_EQ(b->frames(), 3u);
  EXPECT_EQ(std::vector<std::int16_t>(b->samples().begin(), b->samples().end()), s);
}

TEST_F(PcmFileTest, LengthMismatchNamesBothByteCountsFileFirst) {
  const std::vector<std::int16_t> s(10, 7);
  // Ten samples take 20 bytes and the extra one makes 21; below, a count of 11 asks for 22.
  const auto longer = read_pcm_file(write("long.pcm", s, 1), 10, 1);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message(), "PCM cache is 21 bytes, its header says 20");
  const auto shorter = read_pcm_file(write("short.pcm", s), 11, 1);
  ASSERT_FALSE(shorter);
  EXPECT_EQ(error_to_string(shorter.error()), "PCM cache is 20 bytes, its header says 22");
  // A header count so large that twice it wraps must not match a small file.
  const auto absurd = read_pcm_file(write("wrap.pcm", s), (UINT64_MAX / 2) + 11, 1);
  // The count is 2^63 + 10, and doubling that in 64 bits leaves 20, exactly the length of this
  // file.
  ASSERT_FALSE(absurd);
  EXPECT_EQ(absurd.error().kind, PcmCacheError::Kind::LengthMismatch);
}

TEST_F(PcmFileTest, ZeroChannelsIsMonoAndEmptyFileIsEmpty) {
  const auto mono = read_pcm_file(write("m.pcm", {5, 6, 7}), 3, 0);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->channels(), 1u);
  EXPECT_EQ(mono->frames(), 3u);
  // mmap refuses a length of 0, so an empty file is a case of its own and must still give a valid
  // buffer.
  const auto empty = read_pcm_file(write("e.pcm", {}), 0, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->frames(), 0u);
}

TEST_F(PcmFileTest, MissingFileOrFolderIsAnIoError) {
  // POSIX lets a folder be opened for reading, so it is tried beside the absent path; both must
  // end in the same kind of error.
  for (const fs::path& p : {dir_ / "absent.pcm", dir_}) {
    const auto b = read_pcm_file(p, 0, 1);
    ASSERT_FALSE(b) << p;
    EXPECT_EQ(b.error().kind, PcmCacheError::Kind::Io);
    EXPECT_TRUE(b.error().message().starts_with("could not open PCM cache: ")) << b.error().message();
  }
}

TEST_F(PcmFileTest, MappedBufferOutlivesTheFile) {
  const std::vector<std::int16_t> s = {10, 20, 30, 40};
  const fs::path p = write("gone.pcm", s);
  auto b = read_pcm_file(p, 4, 1);
  ASSERT_TRUE(b);
  fs::remove(p);
  // The samples are read through the moved-to buffer, so the move must carry over what keeps them
  // alive.
  AudioBuffer moved = std::move(*b);
  EXPECT_EQ(moved.samples()[3], 40);
}

TEST_F(PcmFileTest, TruncationByAnotherProgramCannotFaultTheSamples) {
  // Several pages, so that a map of the file itself would fault past its new end.
  std::vector<std::int16_t> s(5 * 4096 + 3);
  // The product wraps at 16 bits, but 31 is odd, so no value repeats within these 20483 samples
  // and a shifted or zeroed page would show.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i * 31);
  const fs::path p = write("cut.pcm", s);
  const auto b = read_pcm_file(p, s.size(), 1);
  ASSERT_TRUE(b) << b.error().message();
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Cuts the file while the buffer is alive. Touching a file mapping beyond the new end would
  // raise SIGBUS and stop the whole test program.
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  ::close(fd);
  EXPECT_EQ(std::vector<std::int16_t>(b->samples().begin(), b->samples().end()), s);
}

TEST_F(PcmFileTest, HeaderCreateAndReadBack) {
  // The last argument counts frames: 480000 on 2 channels are 960000 samples, or 1920000 bytes.
  const auto h = PcmCacheHeader::create(48000, 2, 480000);
  EXPECT_EQ(h.total_samples, 960000u);
  EXPECT_EQ(h.byte_size, 1920000u);
  EXPECT_EQ(PcmCacheHeader::create(48000, 0, 10).channels, 1u);
  const fs::path p = dir_ / "h.pcm.json";
  ASSERT_TRUE(write_pcm_header_file(h, p));
  EXPECT_EQ(read_pcm_header_file(p).value(), h);
  auto missing = read_pcm_header_file(dir_ / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PcmCacheError::Kind::Io);
  {
    // The inner scope closes the stream, so the text is on disk before it is read again.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << "{\"sample_rate\": -1}";
  }
  auto bad = read_pcm_header_file(p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, PcmCacheError::Kind::Header);
}

TEST_F(PcmFileTest, HeaderFollowsTheRecordReadingRules) {
  // Either record form; a repeated key, a short array or another kind is refused with
  // the reading layer's texts.
  struct Case {
    const char* text;
    const char* error;  // null: reads as `stereo`
  };
  const auto stereo = PcmCacheHeader::create(48000, 2, 3);
  // The array form gives rate, channels, frames, samples and bytes in that order; the object form
  // takes them in another order and skips the unknown `x`. Columns count from 1 and point at the
  // end of the offending part: 48 is the closing quote of the second `channels`, 16 the bracket
  // that ends the short array.
  const Case cases[] = {
      {"[48000, 2, 3, 6, 12]", nullptr},
      {"{\"byte_size\": 12, \"total_samples\": 6, \"x\": [[{}]], \"total_frames\": 3, \"channels\": 2, "
       "\"sample_rate\": 48000}",
       nullptr},
      {"{\"sample_rate\": 48000, \"channels\": 2, \"channels\": 1, \"total_frames\": 3, \"total_samples\": 6, "
       "\"byte_size\": 12}",
       "invalid PCM cache header: duplicate field `channels` at line 1 column 48"},
      {"[48000, 2, 3, 6]",
       "invalid PCM cache header: invalid length 4, expected struct PcmCacheHeader with 5 elements at line 1 "
       "column 16"},
      {"[48000, 2, 3, 6, 12, 0]", "invalid PCM cache header: trailing characters at line 1 column 22"},
      {"\"48000\"",
       "invalid PCM cache header: invalid type: string \"48000\", expected struct PcmCacheHeader at line 1 "
       "column 7"},
  };
  const fs::path p = dir_ / "forms.pcm.json";
  for (const Case& c : cases) {
    {
      std::ofstream f(p, std::ios::binary | std::ios::trunc);
      f << c.text;
    }
    const auto h = read_pcm_header_file(p);
    if (!c.error) {
      ASSERT_TRUE(h) << c.text << ": " << h.error().message();
      EXPECT_EQ(*h, stereo) << c.text;
    } else {
      ASSERT_FALSE(h) << c.text;
      EXPECT_EQ(h.error().message(), c.error) << c.text;
    }
  }
}

// In both forms the header's name is the sample file's name plus ".json".
TEST(PcmFileNames, PairAndPartNames) {
  const PcmFileNames pair = pcm_file_names("0123456789abcdef-tone");
  EXPECT_EQ(pair.samples, "0123456789abcdef-tone.pcm");
  EXPECT_EQ(pair.header, "0123456789abcdef-tone.pcm.json");
  const PcmFileNames parts = pcm_part_file_names("k", 42);
  EXPECT_EQ(parts.samples, "k.part-42.pcm");
  EXPECT_EQ(parts.header, "k.part-42.pcm.json");
}

// Five samples on 2 channels make 2 whole frames, yet the odd sample stays in samples(), so its
// size can exceed frames times channels.
TEST(AudioBuffer, FromPcmCountsWholeFrames) {
  const auto b = AudioBuffer::from_pcm({1, 2, 3, 4, 5}, 2);
  EXPECT_EQ(b.frames(), 2u);
  EXPECT_EQ(b.samples().size(), 5u);
  EXPECT_FALSE(b.is_mapped());
  EXPECT_EQ(AudioBuffer::from_pcm({1, 2}, 0).channels(), 1u);
}

}  // namespace
}  // namespace quarn::audio
