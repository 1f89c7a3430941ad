/*
 * Makes the pictures the still tests decode, either by running ffmpeg or by assembling bytes in
 * memory. The ffmpeg route ends in a file in the scratch folder that later calls reuse by name.
 * The byte route appends fields to a growing vector, little-endian for bitmaps and icons and
 * big-endian for PNG chunks, and the caller decodes the result directly or writes it out. Failures
 * are recorded as gtest expectations, so the builders that can fail belong inside a running test.
 */
#include "still_fixtures.hpp"

#include <fstream>
#include <iterator>

#include <zlib.h>

#include <gtest/gtest.h>

#include <quarn/testing/media.hpp>
#include <quarn/testing/scratch_dir.hpp>

namespace quarn::assets::testing {

std::filesystem::path ffmpeg_still(const std::string& name, const std::string& args) {
  const auto file = quarn::test::program_scratch_dir().path() / name;
  // The name alone decides reuse: a second call with the same name and other arguments gets the
  // first file back, so different pictures need different names.
  if (!std::filesystem::exists(file)) {
    auto argv = quarn::test::split_args(args);
    // Added after the split, so a space in the scratch path cannot break it into two arguments.
    argv.push_back(file.string());
    auto made = quarn::test::make_media(argv);
    // A failure is recorded but the path is still returned, so the caller goes on and fails again
    // when it loads the file.
    EXPECT_TRUE(made.has_value()) << name << ": " << (made ? "" : made.error().message());
  }
  return file;
}

std::filesystem::path pattern_still(const std::string& name) {
  std::string extra;
  const std::string ext = std::filesystem::path(name).extension().string();
  // Each addition starts with a space because it is glued to the end of the argument text. A .webp
  // name gets both, and needs lossless coding to stay within the tests' 0.01 tolerance.
  if (ext == ".png" || ext == ".tiff" || ext == ".webp") extra = " -pix_fmt rgba";
  if (ext == ".webp") extra += " -c:v libwebp -lossless 1";
  return ffmpeg_still(name, "-f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1" + extra);
}

// Each cast keeps the low 8 bits, so 0x1234 becomes 34 12 and anything above 16 bits is dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

std::vector<std::uint8_t> info_header(std::int32_t width, std::int32_t height, std::uint16_t bpp,
                                      std::uint32_t compression, std::uint32_t colours) {
  std::vector<std::uint8_t> b;
  put32(b, 40);
  put32(b, std::uint32_t(width));
  // A negative height marks a top-down bitmap and is stored in two's complement: -2 becomes fe ff
  // ff ff.
  put32(b, std::uint32_t(height));
  put16(b, 1);
  put16(b, bpp);
  put32(b, compression);
  put32(b, 0);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, colours);
  put32(b, 0);
  return b;
}

std::vector<std::uint8_t> icon_file(const std::vector<std::uint8_t>& image, std::uint8_t width, std::uint8_t height) {
  std::vector<std::uint8_t> b;
  put16(b, 0);
  put16(b, 1);
  put16(b, 1);
  // One byte per side, where the icon format reads 0 as 256. A bitmap inside an icon states twice
  // this height in its own header, to count the mask rows.
  b.push_back(width);
  b.push_back(height);
  b.push_back(0);
  b.push_back(0);
  put16(b, 1);
  put16(b, 32);
  put32(b, std::uint32_t(image.size()));
  // The image's offset from the start of the file: a 6-byte directory and one 16-byte entry, so
  // 22.
  put32(b, 6 + 16);
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

void put32be(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  // Marked after the length, because a PNG chunk's CRC covers the type and the data but not the
  // length.
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32be(png, crc32(png.data() + start, png.size() - start));
}

// The signature and the header of an 8-bit picture of that colour type.
std::vector<std::uint8_t> png_head(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32be(ihdr, width);
  put32be(ihdr, height);
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  return png;
}

}  // namespace

std::vector<std::uint8_t> png_stating(std::uint32_t width, std::uint32_t height) {
  // The size is only stated and no pixels are built for it, so 100000 x 100000 costs no more than
  // 1 x 1.
  std::vector<std::uint8_t> png = png_head(width, height, 2);
  // A stored (uncompressed) zlib block of one filter byte.
  chunk(png, "IDAT", {0x78, 0x01, 0x01, 0x01, 0x00, 0xfe, 0xff, 0x00, 0x00, 0x01, 0x00, 0x01});
  chunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey,
                                   std::optional<std::uint8_t> key) {
  std::vector<std::uint8_t> png = png_head(width, height, 0);
  // The key is a 16-bit big-endian sample even at 8-bit depth, so 0x40 is stored as 00 40. The
  // chunk has to come before IDAT.
  if (key) chunk(png, "tRNS", {0, *key});
  std::vector<std::uint8_t> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row starts with filter byte 0, so a 400 x 200 picture gives 200 x 401 = 80,200 bytes.
    // `grey` must hold at least width x height levels.
    rows.push_back(0);
    rows.insert(rows.end(), grey.begin() + std::ptrdiff_t{y} * width, grey.begin() + std::ptrdiff_t{y + 1} * width);
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> deflated(size);
  EXPECT_EQ(compress(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
  // compress() has replaced the worst-case bound in `size` with the real length; without the trim,
  // unused zeros would end up in the chunk.
  deflated.resize(size);
  chunk(png, "IDAT", deflated);
  chunk(png, "IEND", {});
  return png;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quarn::assets::testing
