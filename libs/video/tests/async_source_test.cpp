// The preview's frame source with its real decode thread.

#include "quarn/video/async_source.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "polling.hpp"

namespace quarn::video {
namespace {

using core::Time;
using test::eventually;

const test::fs::path& media_file() {
  static const auto f = test::make_media(
      "async_media.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -c:v libx264 -bf 2 -g 25 -pix_fmt yuv420p");
  return f;
}

TEST(AsyncFrameSource, MissThenHitWithOneLatencySample) {
  std::atomic<int> ready{0};
  auto src = AsyncFrameSource::create(Time::create(1, 50), [&] { ready.fetch_add(1); });
  ASSERT_TRUE(src->has_worker());
  ASSERT_TRUE(src->open_source("m", media_file().string()).has_value());
  const FrameRequest req{"m", 0};
  {
    // The lookup wakes the worker before it reads the cache: on a busy machine the
    // worker could answer in between and make the first lookup a hit.
    PoolLock hold = src->lock_pool();
    EXPECT_FALSE(src->frame_at(req, Time::create(1, 2)));
  }
  auto s = src->stats();
  EXPECT_EQ(s.lookups, 1u);
  EXPECT_EQ(s.misses, 1u);
  ASSERT_TRUE(eventually([&] { return src->frames_inserted() >= 1; }));
  EXPECT_GE(ready.load(), 1);

  const SharedFrame first = src->frame_at(req, Time::create(1, 2));
  ASSERT_TRUE(first);
  EXPECT_EQ(test::plane_md5(*first), test::reference_frames(media_file())[12].md5);
  ASSERT_TRUE(src->frame_at(req, Time::create(1, 2)));
  s = src->stats();
  EXPECT_EQ(s.hits, 2u);
  EXPECT_EQ(s.latency_samples, 1u);
  std::uint64_t bucketed = 0;
  for (auto b : s.latency_buckets) bucketed += b;
  EXPECT_EQ(bucketed, 1u);

  // 2/4 is a new request: until it is decoded the layer shows the last picture.
  const auto inserted = src->frames_inserted();
  {
    // Holding the pool keeps the worker from answering while we look.
    PoolLock hold = src->lock_pool();
    const SharedFrame meanwhile = src->frame_at(req, Time{2, 4});
    EXPECT_EQ(meanwhile, first);
    EXPECT_EQ(src->stats().hits, 2u);
  }
  ASSERT_TRUE(eventually([&] { return src->frames_inserted() > inserted; }));
  const SharedFrame again = src->frame_at(req, Time{2, 4});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);  // the decoder's recent queue served the same picture
  EXPECT_EQ(src->stats().hits, 3u);

  // A reset zeroes every count but the published one, which the preview compares.
  const auto published = src->frames_inserted();
  ASSERT_GT(published, 0u);
  src->reset_perf_counters();
  s = src->stats();
  EXPECT_GE(s.frames_inserted, published);
  EXPECT_EQ(s.lookups, 0u);
  EXPECT_EQ(s.misses, 0u);
  EXPECT_EQ(s.hits, 0u);
  EXPECT_EQ(s.latency_samples, 0u);
  EXPECT_EQ(s.max_latency_us, 0u);
  EXPECT_EQ(s.aborted_decodes, 0u);
  for (auto b : s.latency_buckets) EXPECT_EQ(b, 0u);
}

TEST(AsyncFrameSource, LanesAndReopenedSources) {
  auto src = AsyncFrameSource::create(Time::create(1, 50), nullptr);
  ASSERT_TRUE(src->open_source_str("m", media_file().string()).has_value());
  const auto ref = test::reference_frames(media_file());
  src->frame_at({"m", 0}, Time::create(1, 1));
  src->frame_at({"m", 2}, Time::create(3, 1));
  ASSERT_TRUE(eventually([&] { return src->frames_inserted() >= 2; }));
  const SharedFrame lane0 = src->frame_at({"m", 0}, Time::create(1, 1));
  const SharedFrame lane2 = src->frame_at({"m", 2}, Time::create(3, 1));
  ASSERT_TRUE(lane0 && lane2);
  EXPECT_EQ(test::plane_md5(*lane0), ref[25].md5);
  EXPECT_EQ(test::plane_md5(*lane2), ref[75].md5);
  {
    PoolLock pool = src->lock_pool();
    ASSERT_NE(pool->source("m"), nullptr);
    EXPECT_TRUE(pool->source("m")->decoders[2].has_value());  // its own decoder
  }

  // Reopening keeps the old picture until the new decoder has made one.
  const auto inserted = src->frames_inserted();
  ASSERT_TRUE(src->open_source("m", media_file().string()).has_value());
  EXPECT_TRUE(src->frame_at({"m", 0}, Time::create(1, 1)));
  ASSERT_TRUE(eventually([&] { return src->frames_inserted() >= inserted + 2; }));
  const SharedFrame fresh = src->frame_at({"m", 0}, Time::create(1, 1));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->id, lane0->id);
  EXPECT_EQ(test::plane_md5(*fresh), ref[25].md5);

  EXPECT_FALSE(src->open_source("x", (test::scratch_dir() / "none.mp4").string()).has_value());
  EXPECT_FALSE(src->set_frame_index("x", {1}));
  EXPECT_TRUE(src->set_frame_index("m", {0, 512}));
  src->set_decode_cache_budget(201326592);
  EXPECT_EQ(src->lock_pool()->recent_budget, 201326592u);
}

TEST(AsyncFrameSource, PlayingForwardDecodesAhead) {
  auto src = AsyncFrameSource::create(Time::create(1, 50), nullptr);
  ASSERT_TRUE(src->open_source("m", media_file().string()).has_value());
  src->set_transport_hint(TransportHint::Forward);
  src->frame_at({"m", 0}, Time::create(2, 1));
  // The next 30 frame periods land in the decoder's recent queue.
  const std::int64_t ahead = 2 * 12800 + 20 * 512;
  ASSERT_TRUE(eventually([&] {
    PoolLock pool = src->lock_pool();
    const auto& recent = pool->source("m")->decoders[0]->recent();
    return std::any_of(recent.begin(), recent.end(), [&](const auto& e) { return e.first == ahead; });
  }));
  // So the next picture needs no decoding.
  const auto before = src->lock_pool()->frames_decoded;
  src->frame_at({"m", 0}, Time::create(2 * 25 + 20, 25));
  ASSERT_TRUE(eventually([&] {
    return src->frame_at({"m", 0}, Time::create(2 * 25 + 20, 25)) != nullptr && src->frames_inserted() >= 2;
  }));
  EXPECT_LE(src->lock_pool()->frames_decoded - before, 30u);
}

TEST(AsyncFrameSource, HintsAndLatencyBuckets) {
  EXPECT_EQ(transport_hint_from_byte(7), TransportHint::Still);
  EXPECT_EQ(transport_hint_from_byte(3), TransportHint::Reverse);
  const std::pair<std::uint64_t, std::size_t> rows[] = {{0, 0},      {1, 1},      {16667, 1},  {16668, 2},
                                                        {33333, 2},  {33334, 3},  {66667, 3},  {66668, 4},
                                                        {133333, 4}, {133334, 5}, {333333, 5}, {333334, 6}};
  for (auto [lat, bucket] : rows) EXPECT_EQ(latency_bucket(lat), bucket) << lat;
}

// Media that left the project and lanes of removed tracks give up their pictures,
// requests and decoders; what stays keeps its picture.
TEST(AsyncFrameSource, PruneForgetsRemovedMediaAndLanes) {
  auto src = AsyncFrameSource::create(Time::create(1, 50), nullptr);
  ASSERT_TRUE(src->open_source("a", media_file().string()).has_value());
  ASSERT_TRUE(src->open_source("b", media_file().string()).has_value());
  const FrameRequest a0{"a", 0}, a3{"a", 3}, b0{"b", 0};
  const Time t = Time::create(1, 2);
  ASSERT_TRUE(eventually([&] {
    const bool all = src->frame_at(a0, t) && src->frame_at(a3, t) && src->frame_at(b0, t);
    return all;
  }));
  EXPECT_EQ(src->lock_pool()->source("a")->decoders.size(), 4u);

  src->prune({"a"}, 2);
  // Holding the pool keeps the worker from answering the new requests these
  // lookups make (from its recent queue it would answer at once).
  auto pool = src->lock_pool();
  EXPECT_EQ(pool->source("a")->decoders.size(), 2u);
  EXPECT_TRUE(src->frame_at(a0, t));   // kept
  EXPECT_FALSE(src->frame_at(b0, t));  // its media left the project
  EXPECT_FALSE(src->frame_at(a3, t));  // its track is gone
}

}  // namespace
}  // namespace quarn::video
