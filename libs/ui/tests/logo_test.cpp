// The logo rasteriser, its aspect, the texture cache and the eye icon's arcs.
#include "quarn/ui/logo/logo.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/gpu/gpu.hpp"
#include "quarn/ui/icons/arcs.hpp"
#include "quarn/ui/logo/logo_texture.hpp"

namespace {

using quarn::ui::rasterize_logo_svg;

// Rows are packed with four bytes a pixel, so (2, 1) in an image 64 wide starts at byte (64 + 2) *
// 4 = 264. There is no bounds check, so x and y must lie inside the image. The channels are
// widened to int so that a failed comparison prints numbers and not characters.
std::array<int, 4> pixel(const quarn::ui::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The box of pixels with any alpha.
std::array<std::uint32_t, 4> opaque_box(const quarn::ui::RgbaImage& image) {
  // The box starts inside out, so the first pixel found replaces all four values. The right and
  // bottom edges are exclusive: a single pixel at (3, 5) gives {3, 5, 4, 6}. An image with nothing
  // drawn keeps {width, height, 0, 0}, which is why a right edge of 0 means empty.
  std::array<std::uint32_t, 4> box{image.width, image.height, 0, 0};
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (pixel(image, x, y)[3] == 0) continue;
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
    }
  }
  return box;
}

TEST(LogoRaster, DocumentIsTheFourPolygonMark) {
  // Pins the embedded document by its length, so an edit that changes its size fails here first.
  EXPECT_EQ(quarn::ui::logo_svg().size(), 803u);
  // Wider than tall: the drawing spans about 98 x 165 units with its strokes.
  EXPECT_NEAR(quarn::ui::mark_aspect(), 98.0 / 165.0, 0.03);
}

TEST(LogoRaster, RefusesWhatCannotBeDrawn) {
  struct Case {
    std::string_view svg;
    std::uint32_t w, h;
    std::string_view message;
  };
  // The last row asks for 100000 x 100000 pixels, which at four bytes each is 40 billion bytes.
  // That has to come back as an error value like the other rows, not as an exception or a crash.
  const Case cases[] = {
      {quarn::ui::logo_svg(), 0, 64, "Dimensions must be positive"},
      {quarn::ui::logo_svg(), 64, 0, "Dimensions must be positive"},
      {"not svg at all", 0, 0, "Dimensions must be positive"},  // sizes are checked before parsing
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", 8, 8, "SVG has zero content bounds"},
      {quarn::ui::logo_svg(), 100000, 100000, "Failed to allocate pixmap"},
  };
  for (const auto& c : cases) {
    auto r = rasterize_logo_svg(c.svg, c.w, c.h, 1.0f);
    // Must be an ASSERT: reading error() from a result that holds an image is undefined.
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Malformed XML, unlike the table's rows, is held to no exact wording, just to some text being
  // there.
  auto broken = rasterize_logo_svg("<svg", 8, 8, 1.0f);
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().message().empty());
}

TEST(LogoRaster, EmptyShapesWithACanvasAreFittedByTheCanvas) {
  // The document in the table above has neither shapes nor a size and is refused. Here width and
  // height give the fit something to work with, so the same lack of shapes is a success.
  auto r = rasterize_logo_svg("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20'><g/></svg>", 8, 8, 1.0f);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(opaque_box(*r)[2], 0u);  // nothing drawn, all transparent
}

TEST(LogoRaster, FillIsClampedToATenthAndTheWhole) {
  // The lambda returns a value, so it has to use EXPECT_TRUE: the ASSERT macros return from the
  // function without one.
  const auto at = [](float fill) {
    auto r = rasterize_logo_svg(quarn::ui::logo_svg(), 200, 200, fill);
    EXPECT_TRUE(r.has_value());
    return *r;
  };
  // Comparing whole pixel buffers shows that a fill outside the range draws exactly what the
  // nearest limit draws.
  EXPECT_EQ(at(0.05f).rgba, at(0.1f).rgba);
  EXPECT_EQ(at(2.0f).rgba, at(1.0f).rgba);
  const auto full = opaque_box(at(1.0f));
  EXPECT_LE(full[1], 1u);  // the height is the tighter axis and is filled
  EXPECT_GE(full[3], 199u);
  const auto tenth = opaque_box(at(0.1f));
  // A tenth of 200 pixels is 20. The margin of 2 allows for edge rows that are partly covered and
  // still have some alpha.
  EXPECT_NEAR(double(tenth[3] - tenth[1]), 20.0, 2.0);
}

TEST(LogoRaster, AlphaIsStraightAndTransparentPixelsAreZero) {
  auto r = rasterize_logo_svg(quarn::ui::logo_svg(), 64, 64, 0.95f);
  ASSERT_TRUE(r.has_value());
  // Guards the loop against passing emptily: an image without soft edges would never exercise the
  // alpha conversion.
  bool saw_partial = false;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const auto p = pixel(*r, x, y);
      if (p[3] == 0) EXPECT_EQ(p, (std::array<int, 4>{0, 0, 0, 0}));
      if (p[3] > 0 && p[3] < 255) saw_partial = true;
    }
  }
  EXPECT_TRUE(saw_partial);  // anti-aliased edges went through the conversion
  // The centre is the first polygon's fill, opaque and unchanged.
  EXPECT_EQ(pixel(*r, 32, 32), (std::array<int, 4>{0x10, 0xb9, 0x81, 255}));
  EXPECT_EQ(pixel(*r, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(LogoRaster, WindowIconIsTheMarkAt64) {
  const auto icon = quarn::ui::window_icon_image();
  EXPECT_EQ(icon.width, 64u);
  EXPECT_EQ(icon.height, 64u);
  // 64 * 64 * 4 = 16384. It is asserted before pixel() reads through the raw pointer.
  ASSERT_EQ(icon.rgba.size(), 16384u);
  EXPECT_EQ(pixel(icon, 32, 32), (std::array<int, 4>{0x10, 0xb9, 0x81, 255}));
}

// The cache on real textures of the headless device: a texture the cache drops must
// outlive the frame whose draw lists may still show it.
class LogoTexturesGl : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = quarn::gpu::Device::create_headless();
    ASSERT_TRUE(made) << made.error().message();
    device = std::move(*made);
    // The device is moved into the member first, so the upload is made from the object that lives
    // as long as the fixture. The wrapper notes the label and passes the bitmap on, which lets a
    // test count uploads without changing them.
    logos = quarn::ui::LogoTextures(
        [this, upload = quarn::ui::upload_on(device)](const quarn::gpu::RgbaBitmap& bitmap, std::string_view label) {
          labels.emplace_back(label);
          return upload(bitmap, label);
        });
  }
  // Turns the pointer-sized toolkit id back into the GL texture name, so textures can be compared
  // and handed to glIsTexture. Null becomes 0, which is never the name of a texture.
  static GLuint name(const quarn::gpu::ImageTexture* t) {
    return t == nullptr ? 0 : static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(t->toolkit_id()));
  }
  // Declared before logos, so it is destroyed after it and the cached textures go while their
  // device still exists.
  quarn::gpu::Device device;
  quarn::ui::LogoTextures logos;
  std::vector<std::string> labels;  // of the uploads, in order
};

TEST_F(LogoTexturesGl, NinthSizeEmptiesTheCacheAndDroppedTexturesLiveOutTheFrame) {
  std::vector<GLuint> first_eight;
  // Height is one more than width, so swapped dimensions would show. The third argument of get
  // stays 1, which keeps all eight requests in the same frame.
  for (std::uint32_t s = 1; s <= 8; ++s) {
    const quarn::gpu::ImageTexture* t = logos.get(s, s + 1, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), s);
    EXPECT_EQ(t->height(), s + 1);
    first_eight.push_back(name(t));
  }
  EXPECT_EQ(logos.size(), 8u);
  EXPECT_EQ(name(logos.get(8, 9, 1)), first_eight[7]);
  ASSERT_EQ(labels.size(), 8u) << "a cached size is not uploaded again";
  EXPECT_EQ(labels[7], "quarn_logo_8x9");

  // A ninth distinct size clears the eight held ones instead of evicting a single entry, so the
  // cache is left with just 9x9.
  const GLuint ninth = name(logos.get(9, 9, 1));
  EXPECT_EQ(logos.size(), 1u);
  for (GLuint n : first_eight) EXPECT_TRUE(glIsTexture(n)) << "dropped in the frame that may still draw it";
  // Passing frame 2 is what releases the dropped textures, although this request is itself a cache
  // hit and returns the same texture as before.
  EXPECT_EQ(name(logos.get(9, 9, 2)), ninth);
  for (GLuint n : first_eight) EXPECT_FALSE(glIsTexture(n)) << "gone once the next frame starts";
  EXPECT_NE(name(logos.get(1, 2, 2)), 0u) << "an emptied size is made again";
}

TEST(LogoTextures, WithoutAnUploadOrAfterAFailedOneNothingIsPainted) {
  // A default-constructed cache has no upload function and answers null.
  EXPECT_EQ(quarn::ui::LogoTextures().get(16, 16, 1), nullptr);
  int calls = 0;
  quarn::ui::LogoTextures failing([&calls](const quarn::gpu::RgbaBitmap& bitmap, std::string_view) {
    ++calls;
    // The bitmap must be tightly packed. Width is widened to size_t before multiplying, so the
    // product is not cut to 32 bits.
    EXPECT_EQ(bitmap.pixels.size(), std::size_t{bitmap.width} * bitmap.height * 4);
    return std::expected<quarn::gpu::ImageTexture, quarn::gpu::Error>(
        std::unexpected(quarn::gpu::Error{quarn::gpu::ErrorKind::DeviceLost, "gone"}));
  });
  EXPECT_EQ(failing.get(16, 16, 1), nullptr);
  // The frame number differs from the call before, so the single upload shows that a failure is
  // remembered beyond its own frame.
  EXPECT_EQ(failing.get(16, 16, 2), nullptr);
  EXPECT_EQ(calls, 1) << "a size that failed is not uploaded on every frame";
}

// Size times scale is rounded to the nearest pixel: 9.5 becomes 10. 0.2 would round to 0 and is
// raised to 1, as a texture needs at least one pixel. 1e30 does not fit 32 bits and stops at the
// largest value, since converting such a float directly is undefined.
TEST(LogoPixels, RoundedAtLeastOneAndSaturated) {
  EXPECT_EQ(quarn::ui::logo_pixels(16.0f, 1.0f), 16u);
  EXPECT_EQ(quarn::ui::logo_pixels(16.0f, 2.0f), 32u);
  EXPECT_EQ(quarn::ui::logo_pixels(9.5f, 1.0f), 10u);
  EXPECT_EQ(quarn::ui::logo_pixels(0.2f, 1.0f), 1u);
  EXPECT_EQ(quarn::ui::logo_pixels(1e30f, 1.0f), 0xffffffffu);
}

TEST(Arcs, EyeArchAndBowl) {
  const auto arch = quarn::ui::parabola_points(9, 5.5f, 3.3f, 0, 0, 0, 9);
  const auto bowl = quarn::ui::parabola_points_alt(9, 5.5f, 3.3f, 0, 0, 0, 9);
  ASSERT_EQ(arch.size(), 9u);
  ASSERT_EQ(bowl.size(), 9u);
  // Nine points across -5.5 to 5.5 leave eight gaps of 11 / 8 = 1.375.
  const float xs[] = {-5.5f, -4.125f, -2.75f, -1.375f, 0.0f, 1.375f, 2.75f, 4.125f, 5.5f};
  for (int i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(arch[i].x, xs[i]);
    EXPECT_FLOAT_EQ(bowl[i].x, xs[i]);
    EXPECT_FLOAT_EQ(arch[i].y, -bowl[i].y);
  }
  EXPECT_FLOAT_EQ(arch[4].y, -3.3f);
  EXPECT_FLOAT_EQ(bowl[4].y, 3.3f);
  EXPECT_EQ(arch[0].y, 0.0f);
  EXPECT_EQ(arch[8].y, 0.0f);
  // At x = -2.75 the point is halfway out, so its height is (1 - 0.5 * 0.5) * 3.3 = 2.475,
  // negative because y grows downwards.
  EXPECT_FLOAT_EQ(arch[2].y, -(1.0f - 0.25f) * 3.3f);
  // A sub-range and a centre shift.
  const auto part = quarn::ui::parabola_points(9, 5.5f, 3.3f, 10, 20, 4, 6);
  // Indices 4 and 5 are taken, as the end index is exclusive. Index 4 is the middle of the nine,
  // so it sits at the centre's x of 10 and 3.3 above its y of 20. Equal start and end give no
  // points.
  ASSERT_EQ(part.size(), 2u);
  EXPECT_FLOAT_EQ(part[0].x, 10.0f);
  EXPECT_FLOAT_EQ(part[0].y, 20.0f - 3.3f);
  EXPECT_TRUE(quarn::ui::parabola_points(9, 5.5f, 3.3f, 0, 0, 5, 5).empty());
}

}  // namespace
