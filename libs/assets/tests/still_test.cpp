// Stills: every format decoded from files ffmpeg makes (or bytes built here), the
// reduction of large pictures, the size limits of the probe and the loader, the
// cached still bitmap, and what hostile files give.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scratch_file.hpp"
#include "still_fixtures.hpp"
#include <quarn/assets/still.hpp>

namespace quarn::assets {
namespace {

using namespace quarn::assets::testing;
using Kind = OverlayAssetError::Kind;

double mean_difference(const OverlayBitmap& a, const OverlayBitmap& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / double(a.pixels.size());
}

int max_difference(const OverlayBitmap& a, const OverlayBitmap& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return worst;
}

TEST(StillFormats, EachDecodesTheSamePattern) {
  auto reference = load_still_bitmap(pattern_still("pattern.png").string(), 1.0f);
  ASSERT_TRUE(reference.has_value()) << reference.error().message();
  ASSERT_EQ(reference->width, 64u);
  ASSERT_EQ(reference->height, 48u);
  EXPECT_EQ(reference->raster_scale, 1.0f);
  struct Case {
    const char* name;
    double tolerance;  // mean difference per channel from the PNG
  };
  for (const Case& c : {Case{"pattern.jpg", 12}, Case{"pattern.webp", 0.01}, Case{"pattern.tiff", 0.01},
                        Case{"pattern.gif", 20}, Case{"pattern.bmp", 0.01}}) {
    const std::string path = pattern_still(c.name).string();
    auto probe = probe_image_file(path);
    ASSERT_TRUE(probe.has_value()) << c.name << ": " << probe.error().message();
    EXPECT_EQ(*probe, (ImageDimensions{64, 48})) << c.name;
    auto b = load_still_bitmap(path, 1.0f);
    ASSERT_TRUE(b.has_value()) << c.name << ": " << b.error().message();
    ASSERT_EQ(b->width, 64u) << c.name;
    ASSERT_EQ(b->height, 48u) << c.name;
    EXPECT_LE(mean_difference(*b, *reference), c.tolerance) << c.name;
    EXPECT_GT(b->key, reference->key);
  }
}

TEST(StillFormats, HandBuiltBitmapsAndIcons) {
  // A 2 x 2 top-down 4-bit bitmap: palette red, green; pixels 0 1 / 1 0.
  std::vector<std::uint8_t> bmp{'B', 'M'};
  put32(bmp, 0);
  put32(bmp, 0);
  put32(bmp, 14 + 40 + 8);
  const auto dib4 = info_header(2, -2, 4, 0, 2);
  bmp.insert(bmp.end(), dib4.begin(), dib4.end());
  for (std::uint8_t v : {0, 0, 255, 0, 0, 255, 0, 0}) bmp.push_back(v);  // BGRx
  for (std::uint8_t v : {0x01, 0, 0, 0, 0x10, 0, 0, 0}) bmp.push_back(v);
  auto b = decode_still_bytes(bmp, "x.bmp");
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(b->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255}));

  // An icon's 24-bit bitmap, bottom-up, with the AND mask clearing its top-left pixel.
  std::vector<std::uint8_t> dib = info_header(2, 4, 24);
  for (std::uint8_t v : {255, 0, 0, 255, 0, 0, 0, 0}) dib.push_back(v);    // bottom row: blue blue, padding
  for (std::uint8_t v : {0, 0, 255, 0, 0, 255, 0, 0}) dib.push_back(v);    // top row: red red
  for (std::uint8_t v : {0x00, 0, 0, 0, 0x80, 0, 0, 0}) dib.push_back(v);  // mask rows, bottom first
  auto icon = decode_still_bytes(icon_file(dib, 2, 2), "x.ico");
  ASSERT_TRUE(icon.has_value()) << icon.error().message();
  EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}));

  const auto png = read_file(pattern_still("pattern.png"));
  const auto ico_path = scratch("png-inside.ico");
  write_file(ico_path, icon_file(png, 64, 48));
  auto inner = load_still_bitmap(ico_path.string(), 1.0f);
  ASSERT_TRUE(inner.has_value()) << inner.error().message();
  EXPECT_EQ(inner->width, 64u);
  EXPECT_EQ(*probe_image_file(ico_path.string()), (ImageDimensions{64, 48}));

  // Truncations and lies are refused with a text, never read past the end.
  struct Bad {
    std::vector<std::uint8_t> bytes;
    const char* name;
  };
  std::vector<std::uint8_t> short_pixels(bmp.begin(), bmp.end() - 3);
  std::vector<std::uint8_t> wide = bmp;
  wide[18] = 0xff, wide[19] = 0xff, wide[20] = 0x00;  // width 65,535
  std::vector<std::uint8_t> far_icon = icon_file(dib, 2, 2);
  far_icon[18] = 0xff, far_icon[19] = 0xff;  // the image's offset past the file
  for (const Bad& c : {Bad{short_pixels, "x.bmp"}, Bad{wide, "x.bmp"}, Bad{far_icon, "x.ico"},
                       Bad{{'B', 'M', 1}, "x.bmp"}, Bad{{0, 0, 1, 0, 1, 0}, "x.ico"}}) {
    auto r = decode_still_bytes(c.bytes, c.name);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, Kind::ImageRead) << c.name;
  }
}

// The fuzz target's seeds are real pictures of every kind it covers, each readable.
TEST(StillFormats, EveryFuzzSeedDecodes) {
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUARN_ASSETS_FUZZ_CORPUS)) {
    const auto bytes = read_file(entry.path());
    ASSERT_FALSE(bytes.empty());
    static constexpr const char* kNames[] = {"f.png", "f.jpg", "f.gif", "f.webp", "f.tiff", "f.bmp", "f.ico"};
    auto b = decode_still_bytes(std::span(bytes).subspan(1), kNames[bytes[0] % std::size(kNames)]);
    EXPECT_TRUE(b.has_value()) << entry.path() << ": " << (b ? "" : b.error().message());
    ++seeds;
  }
  EXPECT_GE(seeds, 7u);
}

TEST(StillFormats, DecoderFromTheBytesProbeFromTheExtension) {
  const auto jpg = scratch("really-a-png.jpg");
  std::filesystem::copy_file(pattern_still("pattern.png"), jpg, std::filesystem::copy_options::overwrite_existing);
  auto b = load_still_bitmap(jpg.string(), 1.0f);
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(b->width, 64u);
  auto probe = probe_image_file(jpg.string());
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().message(), "could not read image " + jpg.string() + ": not a JPEG file");
  // Bytes of no known kind fall back on the extension's decoder.
  auto unknown = decode_still_bytes(std::vector<std::uint8_t>{1, 2, 3, 4}, "x.webp");
  EXPECT_EQ(unknown.error().detail, "not a WebP file");
}

TEST(StillSize, LargeStillsAreReducedAndHugeOnesRefused) {
  const auto wide = ffmpeg_still("wide.png", "-f lavfi -i color=c=0x336699:s=10000x5000 -frames:v 1");
  auto b = load_still_bitmap(wide.string(), 1.0f);
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(b->width, 8192u);
  EXPECT_EQ(b->height, 4096u);
  EXPECT_FLOAT_EQ(b->raster_scale, 0.8192f);
  const std::size_t mid = (std::size_t(2048) * 8192 + 4096) * 4;
  // ffmpeg's colour source passes through YUV, so the PNG itself is a shade off.
  EXPECT_NEAR(b->pixels[mid], 0x33, 3);
  EXPECT_NEAR(b->pixels[mid + 2], 0x99, 3);
  EXPECT_EQ(b->pixels[mid + 3], 255);
  EXPECT_EQ(*probe_image_file(wide.string()), (ImageDimensions{10000, 5000}));

  // Past the limit by a little, and so far past it that stb_image refuses the header.
  const auto huge = ffmpeg_still("huge.png", "-f lavfi -i color=c=black:s=12000x12000 -frames:v 1 -pix_fmt monob");
  const auto vast = scratch("vast.png");
  write_file(vast, png_stating(100000, 100000));
  for (const auto& [path, size] : {std::pair{huge, "12000x12000"}, std::pair{vast, "100000x100000"}}) {
    for (const auto& r : {probe_image_file(path.string()).error(), load_still_bitmap(path.string(), 1.0f).error()}) {
      EXPECT_EQ(r.kind, Kind::ImageTooLarge) << path;
      EXPECT_EQ(r.message(), "image " + path.string() + " is " + size +
                                 ", which is more than Quarn can decode. Scale it down and import it again.");
    }
  }
}

TEST(StillSize, StillsAreReducedIntoTheOutputFrame) {
  const auto wide = ffmpeg_still("wide.png", "-f lavfi -i color=c=0x336699:s=10000x5000 -frames:v 1");
  const auto small = pattern_still("pattern.png");
  struct Case {
    std::filesystem::path file;
    StillFit fit;
    std::uint32_t width, height;
  };
  for (const Case& c : {Case{wide, {1920, 1080}, 1920, 960}, Case{wide, {1080, 1920}, 1080, 540},
                        Case{wide, {100000, 100000}, 8192, 4096}, Case{small, {1920, 1080}, 64, 48},
                        Case{small, {32, 32}, 32, 24}, Case{small, {0, 0}, 1, 1}}) {
    auto b = load_still_bitmap(c.file.string(), 1.0f, c.fit);
    ASSERT_TRUE(b.has_value()) << b.error().message();
    EXPECT_EQ(b->width, c.width) << c.file << " into " << c.fit.width << "x" << c.fit.height;
    EXPECT_EQ(b->height, c.height) << c.file << " into " << c.fit.width << "x" << c.fit.height;
    // Placed at its own size whatever it was reduced to.
    const auto own = probe_image_file(c.file.string());
    EXPECT_NEAR(b->width / b->raster_scale, own->width, 1.0) << c.file;
  }
}

TEST(StillSize, AReducedPngIsReadRowByRowAsStbImageReadsItWhole) {
  // One grey picture in every sample layout the row reader takes, each row filtered as
  // the encoder likes best (sub, up, average and Paeth occur), against the same picture
  // as a BMP, which is decoded whole and then reduced. Grey makes every layout's pixels
  // the same, and both decodes are exact, so the reductions agree to the last bit. The
  // pattern is cut so that its left edge is not one colour: the filters that look up
  // and to the left see different pixels there.
  const std::string source = "-f lavfi -i testsrc2=size=677x360:rate=1,crop=640:360:37:0,format=gray -frames:v 1 ";
  auto reference = load_still_bitmap(ffmpeg_still("grey.bmp", source + "-pix_fmt bgr24").string(), 1.0f, {160, 160});
  ASSERT_TRUE(reference.has_value()) << reference.error().message();
  ASSERT_EQ(reference->width, 160u);
  ASSERT_EQ(reference->height, 90u);
  for (const char* layout : {"gray", "ya8", "rgb24", "rgba", "gray16be", "rgb48be", "rgba64be"}) {
    const auto png = ffmpeg_still(std::string("grey-") + layout + ".png", source + "-pred mixed -pix_fmt " + layout);
    auto b = load_still_bitmap(png.string(), 1.0f, {160, 160});
    ASSERT_TRUE(b.has_value()) << layout << ": " << b.error().message();
    ASSERT_EQ(b->width, 160u) << layout;
    ASSERT_EQ(b->height, 90u) << layout;
    EXPECT_FLOAT_EQ(b->raster_scale, reference->raster_scale) << layout;
    EXPECT_EQ(max_difference(*b, *reference), 0) << layout;
  }

  // Its image data cut short: refused, as stb_image refuses it whole.
  auto cut = read_file(ffmpeg_still("grey-rgb24.png", source + "-pred mixed -pix_fmt rgb24"));
  cut.resize(cut.size() / 2);
  auto refused = decode_still_bytes(cut, "cut.png", {160, 160});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::ImageRead);

  // A grey picture whose left half is the colour its tRNS chunk keys out: the row
  // reader cannot key, so the picture is read whole and its left half stays clear.
  const std::uint32_t w = 400, h = 200;
  std::vector<std::uint8_t> grey(std::size_t{w} * h);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = i % w < w / 2 ? 0x40 : 0xc0;
  auto keyed = decode_still_bytes(grey_png(w, h, grey, 0x40), "keyed.png", {100, 100});
  ASSERT_TRUE(keyed.has_value()) << keyed.error().message();
  ASSERT_EQ(keyed->width, 100u);
  ASSERT_EQ(keyed->height, 50u);
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &keyed->pixels[(std::size_t{y} * 100 + x) * 4]; };
  EXPECT_EQ(pixel(10, 25)[3], 0) << "the keyed colour is transparent";
  EXPECT_EQ(pixel(90, 25)[3], 255);
  EXPECT_EQ(pixel(90, 25)[0], 0xc0);
}

TEST(StillSize, TheProbeReadsTheHeaderOnly) {
  // A PNG header and tiny body followed by 600 MiB (a sparse file): more than any still
  // may be, and more than a probe should read.
  const auto padded = scratch("padded.png");
  write_file(padded, png_stating(640, 360));
  std::filesystem::resize_file(padded, std::uintmax_t{600} << 20);
  EXPECT_EQ(*probe_image_file(padded.string()), (ImageDimensions{640, 360}));
  // A directory written after its strips, beyond the head: the probe reads on for it.
  const auto tiff = ffmpeg_still(
      "late-directory.tiff", "-f lavfi -i color=c=red:s=1000x1000 -frames:v 1 -pix_fmt rgb24 -compression_algo raw");
  ASSERT_GT(std::filesystem::file_size(tiff), kStillProbeHeadBytes);
  auto probe = probe_image_file(tiff.string());
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  EXPECT_EQ(*probe, (ImageDimensions{1000, 1000}));
}

TEST(StillBitmap, CachedAtOwnSizeUnlessOverTheBudget) {
  BitmapCache cache;
  const auto fits = ffmpeg_still("fits.png", "-f lavfi -i color=c=white:s=4096x4096 -frames:v 1 -pix_fmt gray");
  auto a = still_bitmap(cache, fits.string(), 4.0f);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  EXPECT_EQ((*a)->width, 4096u) << "raster stills ignore the zoom";
  EXPECT_EQ(cache.cached(BitmapCacheKey::still(fits.string(), 1.0f, kMaxStillSide, kMaxStillSide)), *a);
  EXPECT_EQ(still_bitmap(cache, fits.string(), 1.0f)->get(), a->get());

  const auto over = ffmpeg_still(
      "over.png", "-f lavfi -i color=c=white:s=4096x4096,format=gray,scale=4097:4096 -frames:v 1 -pix_fmt gray");
  auto b1 = still_bitmap(cache, over.string(), 1.0f), b2 = still_bitmap(cache, over.string(), 1.0f);
  ASSERT_TRUE(b1.has_value() && b2.has_value());
  ASSERT_EQ((*b1)->width, 4097u);
  EXPECT_NE((*b1)->key, (*b2)->key) << "decoded again on every frame";
  EXPECT_EQ(cache.size(), 1u);
}

TEST(StillBitmap, SvgStillsFollowTheScale) {
  const auto svg = scratch("shape.SVG");
  std::ofstream(svg)
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"><rect width="30" height="20" fill="#fff"/></svg>)";
  BitmapCache cache;
  auto b = still_bitmap(cache, svg.string(), 4.0f);
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ((*b)->width, 120u);
  EXPECT_EQ((*b)->raster_scale, 4.0f);
  EXPECT_TRUE(cache.cached(BitmapCacheKey::still(svg.string(), 4.0f)));
  EXPECT_EQ(*probe_image_file(svg.string()), (ImageDimensions{30, 20}));
  EXPECT_EQ(load_still_bitmap(svg.string(), 0.25f)->width, 30u) << "never below the document's size";
}

TEST(StillErrors, HostileAndBrokenFiles) {
  const auto fifo = scratch("still.fifo.png");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto junk = scratch("junk.png");
  std::ofstream(junk) << "\x89PNG\r\n\x1a\n not really";
  const auto junk_svg = scratch("junk.svg");
  std::ofstream(junk_svg) << "<svg";
  struct Case {
    std::string path;
    std::string text;  // empty: any text
  };
  for (const Case& c :
       {Case{"/nonexistent/a.png", "could not read image /nonexistent/a.png: No such file or directory"},
        Case{"/dev/zero", "could not read image /dev/zero: not a regular file"},
        Case{fifo.string(), "could not read image " + fifo.string() + ": not a regular file"},
        Case{"/dev/zero.svg", "could not read image /dev/zero.svg: No such file or directory"},
        Case{std::string("a\0b.png", 7), ""}, Case{junk.string(), ""}, Case{junk_svg.string(), ""}}) {
    for (const auto& r : {load_still_bitmap(c.path, 1.0f), std::expected<OverlayBitmap, OverlayAssetError>(
                                                               std::unexpected(probe_image_file(c.path).error()))}) {
      ASSERT_FALSE(r.has_value()) << c.path;
      EXPECT_EQ(r.error().kind, Kind::ImageRead) << c.path;
      if (!c.text.empty()) EXPECT_EQ(r.error().message(), c.text);
    }
  }
}

}  // namespace
}  // namespace quarn::assets
