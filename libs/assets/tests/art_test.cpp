// The built-in art: the catalogue's order, every document at every scale bucket, the
// white-on-transparent rule, thumbnails, and the cache behind the compositor's art.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quarn/assets/art_catalogue.hpp>
#include <quarn/assets/svg_raster.hpp>

namespace quarn::assets {
namespace {

struct Size {
  std::uint32_t w, h;
};

// Each document's own size, in catalogue order.
constexpr std::pair<std::string_view, Size> kArt[] = {
    {"art-square-9f3q", {256, 256}},          {"art-square-outline-4td7", {256, 256}},
    {"art-circle-6kbz", {256, 256}},          {"art-ring-x8vm", {256, 256}},
    {"art-triangle-h5rc", {256, 256}},        {"art-star-p3jd", {256, 256}},
    {"art-burst-z7qs", {256, 256}},           {"art-rounded-frame-w2np", {384, 240}},
    {"art-arrow-right-b4mw", {256, 160}},     {"art-arrow-left-t9xk", {256, 160}},
    {"art-arrow-up-c2fv", {160, 256}},        {"art-arrow-down-n6hy", {160, 256}},
    {"art-chevron-right-d8ls", {160, 200}},   {"art-check-r5gt", {256, 256}},
    {"art-cross-m1qw", {256, 256}},           {"art-speech-bubble-v4zn", {300, 250}},
    {"art-lower-third-bar-j7cp", {640, 120}},
};

// Checks the catalogue against `kArt` entry by entry. Comparing addresses shows that a lookup
// returns the catalogue's own entry, not a copy, and the last three lookups show that letter case,
// a trailing space and an empty id are not forgiven.
TEST(ArtCatalogue, SeventeenEntriesInOrderLookedUpExactly) {
  const auto art = packaged_art_catalogue();
  ASSERT_EQ(art.size(), std::size(kArt));
  for (std::size_t i = 0; i < art.size(); ++i) {
    EXPECT_EQ(art[i].id, kArt[i].first) << i;
    EXPECT_EQ(packaged_art_lookup(art[i].id), &art[i]);
  }
  EXPECT_EQ(packaged_art_lookup("art-star-p3jd")->name, "Star");
  EXPECT_EQ(packaged_art_lookup("art-chevron-right-d8ls")->category, "Arrows");
  EXPECT_EQ(packaged_art_lookup("ART-STAR-P3JD"), nullptr);
  EXPECT_EQ(packaged_art_lookup("art-star-p3jd "), nullptr);
  EXPECT_EQ(packaged_art_lookup(""), nullptr);
}

// Rasterises the documents at the four buckets and expects the size to be the document's own times
// the bucket, with the scale reported unchanged.
TEST(ArtCatalogue, EveryDocumentAtEveryBucketIsWhiteOnClear) {
  for (const auto& [id, size] : kArt) {
    for (const float bucket : {1.0f, 2.0f, 4.0f, 8.0f}) {
      auto b = rasterize_svg(packaged_art_lookup(id)->svg, RasterScale{bucket});
      ASSERT_TRUE(b.has_value()) << id << ": " << b.error().message();
      EXPECT_EQ(b->width, std::uint32_t(size.w * bucket)) << id << " at " << bucket;
      EXPECT_EQ(b->height, std::uint32_t(size.h * bucket)) << id << " at " << bucket;
      EXPECT_EQ(b->raster_scale, bucket);
      // Pixels are inspected at bucket 1 alone; the larger buckets check dimensions and scale. At
      // bucket 8 the lower-third bar alone holds 5120 x 960 x 4, about 19.7 million bytes.
      if (bucket != 1.0f) continue;
      std::size_t opaque = 0;
      for (std::size_t i = 0; i < b->pixels.size(); i += 4) {
        const std::uint8_t a = b->pixels[i + 3];
        if (a == 0) {
          // The OR of three channels is zero only when all three are zero, so one assertion covers
          // the pixel.
          ASSERT_EQ(b->pixels[i] | b->pixels[i + 1] | b->pixels[i + 2], 0) << id << ": clear pixels hold no colour";
        } else {
          // The AND is 255 only when all three channels are 255. This holds for half-covered edge
          // pixels as well because the bitmap has straight alpha; premultiplied ones would be
          // grey.
          ASSERT_EQ(b->pixels[i] & b->pixels[i + 1] & b->pixels[i + 2], 255) << id << ": edges stay white";
          opaque += a == 255;
        }
      }
      // `size() / 4` is the pixel count, and a fiftieth of it is two percent: a 256 x 256 document
      // needs more than 1310 fully opaque pixels.
      EXPECT_GT(opaque, b->pixels.size() / 4 / 50) << id << " draws a shape";
      EXPECT_EQ(b->pixels[3], 0) << id << ": the top-left corner is clear";
    }
  }
}

// At scale 8 the 640 x 120 bar becomes 5120 x 960. A thumbnail fits the longer side to 96: the bar
// scales by 96 / 640 = 0.15 to 96 x 18, and the 160 x 256 arrow by 96 / 256 = 0.375 to 60 x 96.
TEST(ArtCatalogue, LowerThirdBarSizesAndThumbnails) {
  BitmapCache cache;
  auto big = art_bitmap(cache, "art-lower-third-bar-j7cp", 8.0f);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ((*big)->width, 5120u);
  EXPECT_EQ((*big)->height, 960u);
  auto thumb = rasterize_packaged_art("art-lower-third-bar-j7cp", 96);
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->width, 96u);
  EXPECT_EQ(thumb->height, 18u);
  EXPECT_FLOAT_EQ(thumb->raster_scale, 96.0f / 640.0f);
  auto tall = rasterize_packaged_art("art-arrow-up-c2fv", 96);
  EXPECT_EQ(tall->width, 60u);
  EXPECT_EQ(tall->height, 96u);
  EXPECT_EQ(rasterize_packaged_art("art-nothing", 96).error().message(),
            "packaged art art-nothing is not in this build");
}

// A scale goes up to the next of 1, 2, 4 and 8, so 1.01 gives 2 and 3.9 gives 4. Finite values
// past the top stay at 8, while NaN, both infinities and negatives fall to 1.
TEST(ArtBitmap, BucketsAndCacheKeys) {
  struct Case {
    float scale, bucket;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const Case c : {Case{0.5f, 1}, Case{1.0f, 1}, Case{1.01f, 2}, Case{2.0f, 2}, Case{3.9f, 4}, Case{8.0f, 8},
                       Case{100.0f, 8}, Case{nan, 1}, Case{inf, 1}, Case{-inf, 1}, Case{-3.0f, 1}})
    EXPECT_EQ(scale_bucket(c.scale), c.bucket) << c.scale;

  BitmapCache cache;
  auto at3 = art_bitmap(cache, "art-star-p3jd", 3.0f);
  ASSERT_TRUE(at3.has_value());
  EXPECT_EQ((*at3)->width, 1024u) << "scale 3 rasterises at bucket 4";
  EXPECT_EQ((*at3)->raster_scale, 4.0f);
  auto at4 = art_bitmap(cache, "art-star-p3jd", 3.5f);
  // Scales 3 and 3.5 both land in bucket 4, so the second call must return the very same object,
  // not an equal copy.
  EXPECT_EQ(at4->get(), at3->get()) << "one bucket, one bitmap";
  auto at1 = art_bitmap(cache, "art-star-p3jd", 0.25f);
  EXPECT_NE((*at1)->key, (*at3)->key);
  // Scale 0.25 lands in bucket 1 and adds a second entry beside bucket 4.
  EXPECT_EQ(cache.size(), 2u);
  // The entry is filed under the bucket, 4, not under the requested 3 or 3.5.
  EXPECT_TRUE(cache.cached(BitmapCacheKey::art("art-star-p3jd", 4.0f)));
  auto missing = art_bitmap(cache, "art-gone", 1.0f);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, OverlayAssetError::Kind::PackagedArtMissing);
  EXPECT_EQ(cache.size(), 2u) << "a failure caches nothing";
}

}  // namespace
}  // namespace quarn::assets
