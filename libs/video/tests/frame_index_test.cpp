// The frame index: a scan of packet times, its cache file, and its reading rules.

#include "quarn/video/frame_index.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "media_fixture.hpp"

namespace quarn::video {
namespace {

using test::read_all;

// The clip is encoded on the first call and its path kept for the whole process, so the tests here
// share one source. Two seconds at 25 fps give 50 pictures, and up to three B-frames in a row make
// packet order differ from display order. If ffmpeg fails the path is empty, and the tests that
// scan it fail.
const test::fs::path& bframes_file() {
  static const auto f = test::make_media(
      "index_h264.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p");
  return f;
}

TEST(FrameIndex, ScanKeepsDecodingOrder) {
  auto t = build_frame_index(bframes_file());
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->time_base_num, 1u);
  EXPECT_EQ(t->time_base_den, 12800u);
  EXPECT_EQ(t->stream_index, 0u);
  ASSERT_EQ(t->pts_entries.size(), 50u);
  // The table keeps packet order. A scan that sorted its times would still pass the comparison
  // below, so the order is checked first.
  EXPECT_FALSE(std::is_sorted(t->pts_entries.begin(), t->pts_entries.end()));  // B-frames
  // The reference list is sorted by pts, so a sorted copy is compared. This still catches a
  // missing, extra or repeated time.
  auto sorted = t->pts_entries;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int64_t> expected;
  for (const auto& r : test::reference_frames(bframes_file())) expected.push_back(r.pts);
  EXPECT_EQ(sorted, expected);
}

// A program stream leaves the presentation time out on some reference pictures;
// the index still holds every picture ffmpeg shows, and no other time.
TEST(FrameIndex, ScanGivesEveryPictureOfAProgramStream) {
  const auto file = test::make_media(
      "index_mpeg2.mpg",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v mpeg2video -g 12 -bf 2 -q:v 4 -f mpeg");
  // make_media returns an empty path when ffmpeg fails, so the test stops here instead of scanning
  // nothing.
  ASSERT_FALSE(file.empty());
  auto t = build_frame_index(file);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  auto sorted = t->pts_entries;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int64_t> expected;
  for (const auto& r : test::reference_frames(file)) expected.push_back(r.pts);
  // Four seconds at 25 fps. A failed ffmpeg run yields an empty reference list, which an empty
  // index would otherwise match.
  ASSERT_EQ(expected.size(), 100u);
  EXPECT_EQ(sorted, expected);
}

TEST(FrameIndex, JsonLayoutAndRoundTrip) {
  // The entries are out of order and one is negative, so sorting or unsigned storage would show up
  // in the text.
  FrameIndexTable t{1, 90000, 2, {3003, -1, 0}};
  EXPECT_EQ(
      frame_index_json(t),
      "{\n  \"time_base_num\": 1,\n  \"time_base_den\": 90000,\n  \"stream_index\": 2,\n  \"pts_entries\": [\n    "
      "3003,\n    -1,\n    0\n  ]\n}");
  EXPECT_EQ(read_frame_index_json(frame_index_json(t)), t);
  FrameIndexTable empty{1, 25, 0, {}};
  EXPECT_NE(frame_index_json(empty).find("\"pts_entries\": []"), std::string::npos);
  EXPECT_EQ(read_frame_index_json(frame_index_json(empty)), empty);

  // In order: a missing field, text cut off inside the list, a negative value for an unsigned
  // field, 2^32 (one more than 32 bits hold), a fraction among the entries, and an array of two
  // elements instead of four.
  const char* bad[] = {
      "{\"time_base_num\": 1, \"time_base_den\": 25, \"stream_index\": 0}",
      "{\"time_base_num\": 1, \"time_base_den\": 25, \"stream_index\": 0, \"pts_entries\": [1,",
      "{\"time_base_num\": -1, \"time_base_den\": 25, \"stream_index\": 0, \"pts_entries\": []}",
      "{\"time_base_num\": 4294967296, \"time_base_den\": 25, \"stream_index\": 0, \"pts_entries\": []}",
      "{\"time_base_num\": 1, \"time_base_den\": 25, \"stream_index\": 0, \"pts_entries\": [1.5]}",
      "[1, 2]",
  };
  for (const char* text : bad) EXPECT_FALSE(read_frame_index_json(text).has_value()) << text;
}

// The same reading rules as every other record: both forms, repeats refused, the
// standard texts with their positions.
TEST(FrameIndex, ReaderFollowsTheRecordRules) {
  const FrameIndexTable t{1, 25, 3, {7, -2}};
  // The array form has no names, so position alone decides: numerator, denominator, stream index,
  // entries.
  EXPECT_EQ(read_frame_index_json("[1, 25, 3, [7, -2]]"), t);
  // With names the order is free, and an unknown field is skipped whatever is nested in it.
  EXPECT_EQ(read_frame_index_json(" {\"x\": [[{}]], \"pts_entries\": [7, -2], \"stream_index\": 3, "
                                  "\"time_base_den\": 25, \"time_base_num\": 1}\n"),
            t);
  struct Refused {
    const char* text;
    const char* message;
  };
  // Column 36 in the first case is the closing quote of the second key: the first pair and its
  // comma end at column 20, and the repeated key spans 22 to 36.
  const Refused cases[] = {
      {"{\"time_base_num\": 1, \"time_base_num\": 1, \"time_base_den\": 25, \"stream_index\": 0, \"pts_entries\": []}",
       "duplicate field `time_base_num` at line 1 column 36"},
      {"{\"time_base_num\": 1, \"time_base_den\": 25, \"pts_entries\": []}", "missing field `stream_index`"},
      {"[1, 25, 0]", "invalid length 3, expected struct FrameIndexTable with 4 elements"},
      {"\"index\"", "invalid type: string \"index\", expected struct FrameIndexTable"},
      {"[1, 25, 0, [1.5]]", "invalid type: floating point `1.5`, expected i64"},
      {"[-1, 25, 0, []]", "invalid value: integer `-1`, expected u32"},
      {"[1, 25, 0, {}]", "invalid type: map, expected a sequence"},
  };
  for (const Refused& c : cases) {
    auto read = read_frame_index_json(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    // Only the start is compared, so text after the expected part, such as a position, is left
    // open.
    EXPECT_TRUE(read.error().message().starts_with(c.message)) << c.text << "\n" << read.error().message();
  }
  // A duplicate in the cache file only means a fresh scan.
  const auto cache = test::scratch_dir() / frame_index_file_name("dup");
  { std::ofstream(cache) << "[1, 25, 0, []]"; }
  // An empty table still counts as readable. The denominator 25, where a scan gives 12800, proves
  // that the file was used.
  EXPECT_EQ(load_or_build_frame_index(bframes_file(), cache), FrameIndexTable({1, 25, 0, {}}));
  {
    std::ofstream(cache) << "{\"time_base_num\": 1, \"time_base_num\": 1, \"time_base_den\": 25, \"stream_index\": 0, "
                            "\"pts_entries\": []}";
  }
  auto rebuilt = load_or_build_frame_index(bframes_file(), cache);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(rebuilt->time_base_den, 12800u);
}

TEST(FrameIndex, CacheFileIsUsedRebuiltAndOptional) {
  const auto cache = test::scratch_dir() / frame_index_file_name("cafe");
  EXPECT_EQ(cache.filename(), "cafe.source-index.json");
  // Without a file left here, the first call has to scan and write one.
  test::fs::remove(cache);

  auto built = load_or_build_frame_index(bframes_file(), cache);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(read_all(cache), frame_index_json(*built));

  // A readable cache file is taken as it is, not checked against the source.
  FrameIndexTable planted{1, 1000, 0, {5, 6}};
  // No scan of the clip could give these values, so getting them back shows that the source was
  // not read.
  ASSERT_TRUE(planted.to_json(cache).has_value());
  EXPECT_EQ(load_or_build_frame_index(bframes_file(), cache), planted);

  // A broken one is replaced by a fresh scan.
  { std::ofstream(cache) << "{\"time_base_num\": 1"; }
  EXPECT_EQ(load_or_build_frame_index(bframes_file(), cache), built);
  // The fresh table is also written back over the broken file.
  EXPECT_EQ(read_all(cache), frame_index_json(*built));

  // Without a cache file the table is still built.
  EXPECT_EQ(load_or_build_frame_index(bframes_file(), std::nullopt), built);
}

TEST(FrameIndex, SourcesWithoutVideoGiveNothing) {
  const auto wav = test::make_media("index_audio.wav", "-f lavfi -i sine=duration=0.3 -c:a pcm_s16le");
  const auto cache = test::scratch_dir() / frame_index_file_name("audio-only");
  auto none = load_or_build_frame_index(wav, cache);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "no video stream in " + wav.string());  // the reason is kept
  // A failed scan leaves no file behind that a later call could take for a valid index.
  EXPECT_FALSE(test::fs::exists(cache));
  EXPECT_FALSE(load_or_build_frame_index(test::scratch_dir() / "nothing-here.mp4", std::nullopt).has_value());
}

}  // namespace
}  // namespace quarn::video
