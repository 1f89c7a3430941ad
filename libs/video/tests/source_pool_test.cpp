// Routing of the source pool: lanes to decoders, proxy windows to files, and the
// bookkeeping of indexes and counters.

#include "quarn/video/source_pool.hpp"

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "quarn/video/frame_index.hpp"

namespace quarn::video {
namespace {

using core::Time;

// Two visibly different 10 fps files: the "media" and its "proxy".
const test::fs::path& pool_media_file() {
  // The static local makes the file once, on first use, and later tests share it, so no test may
  // change or delete it. It holds 30 × 10 = 300 frames, with keyframes at most 20 frames apart.
  static const auto f = test::make_media(
      "pool_media.mp4", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=30 -c:v libx264 -g 20 -pix_fmt yuv420p");
  return f;
}
const test::fs::path& proxy_file() {
  // testsrc draws a different pattern from testsrc2, so a checksum tells which file served a
  // frame. There are 120 frames, the last at 11.9 s.
  static const auto f = test::make_media(
      "pool_proxy.mp4", "-f lavfi -i testsrc=size=160x120:rate=10:duration=12 -c:v libx264 -g 20 -pix_fmt yuv420p");
  return f;
}

// The checksum ffmpeg gives for the frame at `secs` (a multiple of 0.1 s).
std::string ref_at(const test::fs::path& file, double secs) {
  // Reference checksums are computed once per file and kept under its path; an empty entry means
  // they have not been loaded yet.
  static std::map<std::string, std::vector<test::RefFrame>> cache;
  auto& ref = cache[file.string()];
  if (ref.empty()) ref = test::reference_frames(file);
  // Rounding keeps an inexact product such as 12.3 * 10 from being cut to the frame before. `at`
  // throws if the time lies past the last frame.
  return ref.at(static_cast<std::size_t>(std::lround(secs * 10))).md5;
}

// A missing frame becomes text that equals no checksum, so the comparison fails readably instead
// of dereferencing null.
std::string md5(const SharedFrame& f) { return f ? test::plane_md5(*f) : std::string("<none>"); }

TEST(SourcePool, LanesHaveTheirOwnDecodersUpToEight) {
  SourcePool pool(Time::create(1, 20));
  ASSERT_TRUE(pool.open_into("m", pool_media_file().string()).has_value());
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 0}, Time::create(5, 1))), ref_at(pool_media_file(), 5));
  // Lane 12 is beyond the eight decoders and lands on the last one, index 7, leaving decoder 0 at
  // 5 s.
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 12}, Time::create(7, 1))), ref_at(pool_media_file(), 7));
  const PoolSource* s = pool.source("m");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->decoders.size(), 8u);
  ASSERT_TRUE(s->decoders[7].has_value());
  EXPECT_EQ(s->decoders[7]->last_pts(), s->decoders[7]->target_pts(nullptr, Time::create(7, 1)));
  EXPECT_EQ(s->decoders[0]->last_pts(), s->decoders[0]->target_pts(nullptr, Time::create(5, 1)));
  // Lane 7 shares decoder 7 with lane 12.
  ASSERT_TRUE(pool.decode_frame_exact({"m", 7}, Time::create(71, 10)));
  // 7.1 s is the frame right after the 7.0 s one lane 12 left behind, so decoder 7 just reads on
  // and its seek count stays at one.
  EXPECT_EQ(s->decoders[7]->seeks(), 1u);
  EXPECT_GT(pool.frames_decoded, 0u);
  EXPECT_EQ(pool.frame_duration_of("m"), Time::create(1, 10));
  EXPECT_FALSE(pool.frame_duration_of("other").has_value());
}

TEST(SourcePool, ProxyWindowRoutesTimes) {
  SourcePool pool(Time::create(1, 20));
  ASSERT_TRUE(pool.open_with_key_str("m", pool_media_file().string()).has_value());
  ASSERT_TRUE(pool.open_into("m", proxy_file().string()).has_value());
  // Inside the window, 15 s is read from the proxy at 15 - 10 = 5 s. Outside it, 25 s goes to the
  // fallback media unshifted.
  pool.set_proxy_window("m", ProxyWindow{Time::create(10, 1), Time::create(20, 1), Time::create(10, 1)});
  EXPECT_TRUE(pool.has_fallback("m"));
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 0}, Time::create(15, 1))), ref_at(proxy_file(), 5));
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 0}, Time::create(20, 1))), ref_at(proxy_file(), 10));  // end is inside
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 0}, Time::create(25, 1))), ref_at(pool_media_file(), 25));
  // The window stays set, and 3 s lies before its start; shifting it would ask the proxy for -7 s.
  pool.remove_fallback("m");
  EXPECT_FALSE(pool.has_fallback("m"));
  // Without a fallback the proxy serves outside the window too, at the same time.
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 0}, Time::create(3, 1))), ref_at(proxy_file(), 3));
  // With the window gone, 15 s is no longer shifted to 5 s and so runs past the proxy's end.
  pool.set_proxy_window("m", std::nullopt);
  // The 12-second proxy past its end shows its last picture.
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 0}, Time::create(15, 1))), ref_at(proxy_file(), 11.9));
}

TEST(SourcePool, IndexesAndReopening) {
  SourcePool pool(Time::create(1, 20));
  EXPECT_FALSE(pool.set_frame_index("m", {0, 1}));
  ASSERT_TRUE(pool.open_into("m", pool_media_file().string()).has_value());
  EXPECT_EQ(pool.source("m")->frame_index, nullptr);  // a list set before the open is not picked up
  auto table = build_frame_index(pool_media_file());
  ASSERT_TRUE(table.has_value());
  // Reversing the list and repeating one entry gives 301 unsorted values; the pool must sort them
  // and drop the repeat to reach 300.
  std::vector<std::int64_t> shuffled = table->pts_entries;
  std::reverse(shuffled.begin(), shuffled.end());
  shuffled.push_back(shuffled.front());
  ASSERT_TRUE(pool.set_frame_index("m", shuffled));
  // This refers to the list the source holds now, so don't read it after the reopening below,
  // which resets `frame_index` to null.
  const auto& index = *pool.source("m")->frame_index;
  EXPECT_TRUE(std::is_sorted(index.begin(), index.end()));
  EXPECT_EQ(std::adjacent_find(index.begin(), index.end()), index.end());
  EXPECT_EQ(index.size(), 300u);
  // 12.34 s falls between frames, and the one already showing, at 12.3 s, is expected.
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 0}, Time::create(1234, 100))), ref_at(pool_media_file(), 12.3));

  // Opening again under the same key starts afresh: the index is dropped and only decoder 0 exists
  // until other lanes ask for theirs.
  ASSERT_TRUE(pool.open_into("m", pool_media_file().string()).has_value());
  EXPECT_EQ(pool.source("m")->frame_index, nullptr);
  EXPECT_EQ(pool.source("m")->decoders.size(), 1u);

  // Time is counted even for a request that yields no frame, here because the key is unknown.
  const double before = pool.decode_seconds;
  EXPECT_FALSE(pool.decode_frame_exact({"unknown", 0}, Time::create(1, 1)));
  EXPECT_GT(pool.decode_seconds, before);
  EXPECT_FALSE(pool.open_into("bad", (test::scratch_dir() / "missing.mp4").string()).has_value());
  EXPECT_EQ(pool.source("bad"), nullptr);
}

TEST(SourcePool, LaneThatCannotOpenUsesDecoderZero) {
  // Works on a copy because the file is deleted below and the original is shared by the other
  // tests.
  const auto copy = test::scratch_dir() / "pool_vanishing.mp4";
  test::fs::copy_file(pool_media_file(), copy, test::fs::copy_options::overwrite_existing);
  SourcePool pool(Time::create(1, 20));
  ASSERT_TRUE(pool.open_into("m", copy.string()).has_value());
  // Decoder 0 already has the file open and can go on reading it, but lane 3 would need to open it
  // anew and fails.
  test::fs::remove(copy);
  EXPECT_EQ(md5(pool.decode_frame_exact({"m", 3}, Time::create(2, 1))), ref_at(pool_media_file(), 2));
  // The slot for lane 3 exists but stays empty; the single seek on decoder 0 shows that it served
  // the frame.
  EXPECT_FALSE(pool.source("m")->decoders[3].has_value());
  EXPECT_EQ(pool.source("m")->decoders[0]->seeks(), 1u);
}

}  // namespace
}  // namespace quarn::video
