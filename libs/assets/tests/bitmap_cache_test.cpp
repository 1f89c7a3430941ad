// The 64 MiB clear-everything bitmap cache and the process-wide bitmap keys.
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/assets/bitmap_cache.hpp>

namespace quarn::assets {
namespace {

// Builds a bitmap one pixel wide and `bytes / 4` high, so `bytes` should be a multiple of four for
// the sides to match the buffer.
OverlayBitmap of_bytes(std::size_t bytes) {
  return OverlayBitmap{1, std::uint32_t(bytes / 4), std::vector<std::uint8_t>(bytes), 1.0f, next_bitmap_key()};
}

// Eight bitmaps of 8 MiB fill the 64 MiB budget exactly. The ninth would pass it, so the cache
// drops all eight and keeps just the newcomer; `held` still owns its share of the dropped ones.
TEST(BitmapCache, ANinthEightMiBBitmapEmptiesAFullCache) {
  BitmapCache cache;
  std::vector<SharedBitmap> held;
  for (int i = 0; i < 8; ++i)
    held.push_back(cache.insert(BitmapCacheKey::still("s" + std::to_string(i), 1), of_bytes(8 << 20)));
  EXPECT_EQ(cache.bytes(), kBitmapCacheBytes) << "exactly 64 MiB still fits";
  EXPECT_EQ(cache.size(), 8u);
  const SharedBitmap ninth = cache.insert(BitmapCacheKey::still("s8", 1), of_bytes(8 << 20));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), std::uint64_t(8) << 20);
  EXPECT_EQ(cache.cached(BitmapCacheKey::still("s8", 1)), ninth);
  EXPECT_EQ(cache.cached(BitmapCacheKey::still("s0", 1)), nullptr);
  EXPECT_EQ(held[0]->pixels.size(), std::size_t(8) << 20) << "bitmaps held by callers outlive the clear";
}

TEST(BitmapCache, OverBudgetBitmapsAreSharedButNotCached) {
  BitmapCache cache;
  cache.insert(BitmapCacheKey::art("a", 1), of_bytes(16));
  // One pixel more than the whole budget: the bitmap is handed back but not stored, and its
  // arrival does not clear the small entry.
  const SharedBitmap big = cache.insert(BitmapCacheKey::still("big", 1), of_bytes(kBitmapCacheBytes + 4));
  ASSERT_TRUE(big);
  EXPECT_EQ(cache.cached(BitmapCacheKey::still("big", 1)), nullptr);
  EXPECT_EQ(cache.size(), 1u) << "and the others stay";
  // The same key again replaces the entry and its bytes.
  cache.insert(BitmapCacheKey::art("a", 1), of_bytes(64));
  // 64 and not 80: the 16 bytes of the replaced entry must leave the total.
  EXPECT_EQ(cache.bytes(), 64u);
}

TEST(BitmapCache, KeysCompareKindTextAndScaleExactly) {
  // Scales are compared in rounded thousandths: 1.0004 becomes 1000, the same as 1.0.
  EXPECT_EQ(BitmapCacheKey::still("/a.png", 1.0f), BitmapCacheKey::still("/a.png", 1.0004f));
  EXPECT_NE(BitmapCacheKey::still("/a.png", 1.0f), BitmapCacheKey::still("/a.png", 2.0f));
  EXPECT_NE(BitmapCacheKey::still("/a.png", 1.0f), BitmapCacheKey::still("/A.png", 1.0f));
  EXPECT_NE(BitmapCacheKey::still("x", 1.0f), BitmapCacheKey::art("x", 1.0f));
  // Negative scales give 0, huge ones stop at the largest 32-bit value, and 0.0005, half a
  // thousandth, rounds up to 1.
  EXPECT_EQ(scale_milli(-2.0f), 0u);
  EXPECT_EQ(scale_milli(1e20f), 4294967295u);
  EXPECT_EQ(scale_milli(0.0005f), 1u);
}

TEST(BitmapCache, SolidWhiteIsOneCachedOpaquePixel) {
  BitmapCache cache;
  const SharedBitmap a = solid_white_bitmap(cache);
  EXPECT_EQ(a->width, 1u);
  EXPECT_EQ(a->pixels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
  // The second call must return the same object, and the total stays at one pixel's four bytes.
  EXPECT_EQ(solid_white_bitmap(cache), a);
  EXPECT_EQ(cache.bytes(), 4u);
}

// Four threads draw 2000 keys each into vectors of their own, so the lists need no lock. `seen`
// has its full size before the threads start, which keeps their references valid.
TEST(BitmapKeys, UniqueAcrossThreads) {
  std::vector<std::vector<std::uint64_t>> seen(4);
  std::vector<std::thread> threads;
  for (auto& s : seen)
    threads.emplace_back([&s] {
      for (int i = 0; i < 2000; ++i) s.push_back(next_bitmap_key());
    });
  // The joins must come before the lists are read.
  for (auto& t : threads) t.join();
  std::set<std::uint64_t> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  // A set drops duplicates, so 4 * 2000 = 8000 entries means no key came twice; the smallest shows
  // that zero is not handed out.
  EXPECT_EQ(all.size(), 8000u);
  EXPECT_GE(*all.begin(), 1u);
}

}  // namespace
}  // namespace quarn::assets
