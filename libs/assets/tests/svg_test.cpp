// SVG rasterising on hostile documents: references to real files are never read,
// declared sizes are capped, entity bombs fail, and degenerate sizes round to 1.
#include <fstream>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <quarn/assets/svg_raster.hpp>
#include <quarn/testing/media.hpp>
#include <quarn/testing/scratch_dir.hpp>

// libxml2 keeps the entity values it parsed when it stops a document for entity
// amplification (the refusal the test below wants), and never frees them. That is
// the library's, a kilobyte per hostile document; the sanitizer tree should not fail
// on it. Read by LeakSanitizer in sanitizer builds, unused otherwise.
extern "C" const char* __lsan_default_suppressions() { return "leak:xmlParseEntityValue\n"; }

namespace quarn::assets {
namespace {

std::size_t opaque_pixels(const OverlayBitmap& b) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < b.pixels.size(); i += 4) n += b.pixels[i] != 0;
  return n;
}

TEST(SvgRaster, ImageReferencesToFilesAreNotFollowed) {
  // A real, readable PNG next to nothing: if librsvg opened it the canvas would fill.
  const auto png = quarn::test::program_scratch_dir().path() / "red.png";
  ASSERT_TRUE(
      quarn::test::make_media(quarn::test::split_args("-f lavfi -i color=red:s=16x16 -frames:v 1 " + png.string()))
          .has_value());
  for (const std::string href : {png.string(), "file://" + png.string(), std::string("red.png")}) {
    const std::string svg = fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="16" height="16">)"
        R"(<image href="{0}" xlink:href="{0}" x="0" y="0" width="16" height="16"/></svg>)",
        href);
    auto b = rasterize_svg(svg, RasterScale{1.0f});
    ASSERT_TRUE(b.has_value()) << href << ": " << b.error().message();
    EXPECT_EQ(opaque_pixels(*b), 0u) << href;
  }
  // An image embedded as data is the document's own and is drawn.
  const std::string embedded =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><image width="4" height="4" href="data:image/png;base64,)"
      R"(iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="/></svg>)";
  auto b = rasterize_svg(embedded, RasterScale{1.0f});
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(opaque_pixels(*b), 16u);
}

TEST(SvgRaster, DeclaredSizesAreCapped) {
  const std::string huge =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000" viewBox="0 0 10 10">)"
      R"(<rect width="10" height="10" fill="#fff"/></svg>)";
  auto b = rasterize_svg(huge, RasterScale{1.0f});
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(b->width, kMaxRasterSide);
  EXPECT_EQ(b->height, kMaxRasterSide);
  EXPECT_FLOAT_EQ(b->raster_scale, 8192.0f / 100000.0f);
  EXPECT_EQ(b->pixels[(std::size_t(8191) * 8192 + 8191) * 4 + 3], 255) << "the whole document is drawn, scaled down";

  const std::string wide =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="3000" height="1500"><rect width="3000" height="1500" fill="#fff"/></svg>)";
  auto w = rasterize_svg(wide, RasterScale{8.0f});
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->width, 8192u);
  EXPECT_EQ(w->height, 4096u);
  EXPECT_FLOAT_EQ(w->raster_scale, 8192.0f / 3000.0f);
  auto fit = rasterize_svg(wide, RasterFitMax{1u << 30});
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->width, 8192u);
}

TEST(SvgRaster, EntityExpansionIsRefused) {
  std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a0 "laughlaughlaughlaugh">)";
  for (int i = 1; i < 12; ++i) {
    bomb += fmt::format(R"(<!ENTITY a{} ")", i);
    for (int k = 0; k < 10; ++k) bomb += fmt::format("&a{};", i - 1);
    bomb += "\">";
  }
  bomb += R"(]><svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&a11;</text></svg>)";
  auto b = rasterize_svg(bomb, RasterScale{1.0f});
  EXPECT_FALSE(b.has_value());
}

TEST(SvgRaster, DegenerateSizesAndParseErrors) {
  auto thin = rasterize_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="0.3" height="20"/>)", RasterScale{2.0f});
  ASSERT_TRUE(thin.has_value());
  EXPECT_EQ(thin->width, 2u) << "0.3 pixels count as 1 before scaling";
  EXPECT_EQ(thin->height, 40u);
  auto zero = rasterize_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)", RasterFitMax{0});
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->width, 1u);
  auto broken = rasterize_svg("<svg", RasterScale{1.0f});
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().message().empty());
  auto a = rasterize_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)", RasterScale{1.0f});
  auto b = rasterize_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)", RasterScale{1.0f});
  EXPECT_GT(b->key, a->key) << "every bitmap takes the next key";
}

}  // namespace
}  // namespace quarn::assets
