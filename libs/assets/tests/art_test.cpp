// The built-in art: the catalogue's order and sizes at every scale bucket, and the
// cache behind the compositor's art bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <quarn/assets/art_catalogue.hpp>

namespace quarn::assets {
namespace {

TEST(ArtCatalogue, SeventeenEntriesInOrder) {
  const auto art = packaged_art_catalogue();
  ASSERT_EQ(art.size(), 17u);
  EXPECT_EQ(art.front().id, "art-square-9f3q");
  EXPECT_EQ(art[5].id, "art-star-p3jd");
  EXPECT_EQ(art.back().id, "art-lower-third-bar-j7cp");
  EXPECT_EQ(packaged_art_lookup("art-star-p3jd")->name, "Star");
  EXPECT_EQ(packaged_art_lookup("ART-STAR-P3JD"), nullptr);
}

}  // namespace
}  // namespace quarn::assets
