// The ".thumbs" file read back from bytes laid out by hand, the MJPEG splitter and the
// start-of-frame walk on made-up JPEG marker streams.
#include "quarn/ingest/thumb_strip.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace fs = std::filesystem;
namespace core = quarn::core;
using namespace quarn::ingest;
using namespace quarn::ingest::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, whatever the host's byte order: 36 becomes 24 00 00 00 in hex.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The defaults describe a valid strip of two frames, so a test names just the field it changes.
// Designated initializers must follow the order of declaration here.
struct Layout {
  std::string magic = "QUARTHMB";
  std::uint32_t version = 2;
  std::uint16_t width = 192, height = 108;
  std::uint32_t interval = 1'000'000;
  std::vector<Bytes> frames{{1, 2, 3}, {4, 5}};
  // Left empty, both are worked out from the frames; when set, they are written as given, even
  // where they contradict the rest of the file.
  std::optional<std::uint32_t> count, header_len;
  std::uint32_t reserved = 0;
  // Runs on the finished offset table just before it is written, so a test can spoil one entry and
  // keep the others right.
  std::function<void(std::vector<std::uint32_t>&)> edit_offsets = [](auto&) {};
  Bytes trailing;
};

// The fixed fields take 32 bytes and the table holds one offset more than there are frames, four
// bytes each, hence 36 + 4 * n. The two default frames give a header of 44 bytes.
Bytes lay_out(const Layout& l) {
  Bytes b(l.magic.begin(), l.magic.end());
  put32(b, l.version);
  put16(b, l.width);
  put16(b, l.height);
  put32(b, l.interval);
  const auto n = static_cast<std::uint32_t>(l.frames.size());
  put32(b, l.count.value_or(n));
  put32(b, l.header_len.value_or(36 + 4 * n));
  put32(b, l.reserved);
  // Each entry is the start of one frame and the end of the one before; the last is the file's
  // size. Frames of 3 and 2 bytes give 44, 47, 49.
  std::vector<std::uint32_t> offsets{36 + 4 * n};
  for (const auto& f : l.frames) offsets.push_back(offsets.back() + static_cast<std::uint32_t>(f.size()));
  offsets.back() += static_cast<std::uint32_t>(l.trailing.size());
  l.edit_offsets(offsets);
  for (auto o : offsets) put32(b, o);
  for (const auto& f : l.frames) b.insert(b.end(), f.begin(), f.end());
  b.insert(b.end(), l.trailing.begin(), l.trailing.end());
  return b;
}

class ThumbStripFile : public ::testing::Test {
 protected:
  fs::path dir = scratch_dir("thumb-strip-file");
  // Each call overwrites the same file in place, so a strip from an earlier call must not be read
  // after the next one.
  std::expected<ThumbStrip, ThumbStripError> open_bytes(const Bytes& bytes) {
    const fs::path p = dir / "x.thumbs";
    write_bytes(p, std::string(bytes.begin(), bytes.end()));
    return ThumbStrip::open(p);
  }
};

TEST_F(ThumbStripFile, WrittenStripOpensWithItsFramesAndSizes) {
  // The empty middle frame gives two equal offsets in a row: the table reads 48, 52, 52, 10,052.
  const Bytes a{0xFF, 0xD8, 1, 2}, b{}, c(10'000, 7);  // longer than the write buffer
  const std::span<const std::byte> frames[] = {std::as_bytes(std::span(a)), std::as_bytes(std::span(b)),
                                               std::as_bytes(std::span(c))};
  const fs::path p = dir / "w.thumbs";
  ASSERT_TRUE(write_thumb_strip(p, 192, 108, 500'000, frames));
  EXPECT_EQ(fs::file_size(p), 36 + 4 * 3 + a.size() + c.size());
  auto strip = ThumbStrip::open(p);
  ASSERT_TRUE(strip) << strip.error().message();
  EXPECT_EQ(strip->count(), 3u);
  EXPECT_EQ(strip->width(), 192);
  EXPECT_EQ(strip->height(), 108);
  EXPECT_EQ(strip->interval_us(), 500'000u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto got = strip->frame(i);
    const auto want = std::as_bytes(std::span(i == 0 ? a : i == 1 ? b : c));
    EXPECT_TRUE(std::ranges::equal(got, want)) << i;
  }
  // An index equal to the count gives an empty span, not bytes past the table.
  EXPECT_TRUE(strip->frame(3).empty());
  // The file is read-only mapped with no handle kept: replacing it leaves the strip whole.
  fs::remove(p);
  EXPECT_EQ(strip->frame(2).size(), c.size());
}

TEST_F(ThumbStripFile, EachBrokenHeaderIsRefusedWithItsError) {
  using K = ThumbStripError::Kind;
  const Bytes valid = lay_out({});
  struct Case {
    const char* name;
    Bytes bytes;
    K kind;
  };
  // Two rows need their numbers. In "count past the file", 4 * 0x4000'0000 wraps to 0 in 32 bits,
  // so header_len is written as 36 and would agree with a reader that multiplied in 32 bits. In "a
  // decreasing offset", the table becomes 44, 50, 49, so the fall is at the last entry.
  const Case cases[] = {
      {"31 bytes", Bytes(valid.begin(), valid.begin() + 31), K::Corrupt},
      {"32 bytes, wrong magic",
       [] {
         Bytes b = lay_out({.magic = "QUARTHMX"});
         // Cut to the fixed fields, the file lacks its offset table too; the expected kind
         // therefore demands that the magic is judged before the table.
         b.resize(32);
         return b;
       }(),
       K::InvalidMagic},
      {"version 1", lay_out({.version = 1}), K::UnsupportedVersion},
      {"count 0", lay_out({.count = 0u}), K::Corrupt},
      {"width 0", lay_out({.width = 0}), K::Corrupt},
      {"height 0", lay_out({.height = 0}), K::Corrupt},
      {"interval 0", lay_out({.interval = 0}), K::Corrupt},
      {"header_len off by four", lay_out({.header_len = 36 + 4 * 2 + 4}), K::Corrupt},
      {"count past the file", lay_out({.count = 0x4000'0000u, .header_len = 36u + 4u * 0x4000'0000u}), K::Corrupt},
      {"offsets[0] not header_len", lay_out({.edit_offsets = [](auto& o) { o[0] += 1; }}), K::Corrupt},
      {"a trailing byte",
       [&] {
         // The last offset still says 49 while the file now has 50 bytes; the two must match
         // exactly.
         Bytes b = valid;
         b.push_back(0);
         return b;
       }(),
       K::Corrupt},
      {"a decreasing offset",
       lay_out({.frames = {{1, 2, 3}, {4, 5}}, .edit_offsets = [](auto& o) { o[1] = o[0] + 6; }}), K::Corrupt},
  };
  for (const Case& c : cases) {
    auto strip = open_bytes(c.bytes);
    ASSERT_FALSE(strip) << c.name;
    EXPECT_EQ(strip.error().kind, c.kind) << c.name << ": " << strip.error().message();
  }
  auto v1 = open_bytes(lay_out({.version = 1}));
  EXPECT_EQ(v1.error().message(), "unsupported thumbnail strip version: 1");
  EXPECT_EQ(open_bytes(lay_out({.magic = "XUARTHMB"})).error().message(),
            "invalid thumbnail strip magic: expected 'QUARTHMB'");
  // Zero bytes have a wrong magic as well, so this text shows that the length is judged first.
  EXPECT_EQ(open_bytes(Bytes(31, 0)).error().message(), "thumbnail strip is truncated or its offset table is corrupt");
  auto missing = ThumbStrip::open(dir / "missing.thumbs");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, K::Io);
  EXPECT_TRUE(missing.error().message().starts_with("I/O error: "));
}

TEST_F(ThumbStripFile, ReservedWordAndEmptyFramesAreAccepted) {
  // A reserved word other than zero is no reason to refuse a file, and a first frame without bytes
  // leaves the offsets 44, 44, 45.
  auto strip = open_bytes(lay_out({.frames = {{}, {9}}, .reserved = 0xDEADBEEF}));
  ASSERT_TRUE(strip) << strip.error().message();
  EXPECT_TRUE(strip->frame(0).empty());
  EXPECT_EQ(strip->frame(1).size(), 1u);
}

TEST_F(ThumbStripFile, SourceTimeMapsToTheFrameShowingIt) {
  auto strip = open_bytes(lay_out({.interval = 1'000'000, .frames = {{1}, {2}, {3}}}));
  ASSERT_TRUE(strip);
  struct Case {
    core::Time t;
    std::uint32_t index;
  };
  // Times round down to a frame and are held within the strip: negative times give 0, one
  // microsecond short of a second is still frame 0, 5/2 s gives 2, and an hour stops at the last
  // index, 2.
  const Case cases[] = {{core::Time::create(-5, 1), 0},
                        {core::Time::create(-1, 1000), 0},
                        {core::Time{}, 0},
                        {core::Time::create(999'999, 1'000'000), 0},
                        {core::Time::create(1, 1), 1},
                        {core::Time::create(5, 2), 2},
                        {core::Time::create(3600, 1), 2}};
  for (const Case& c : cases) EXPECT_EQ(strip->frame_at(c.t), c.index) << c.t.num << "/" << c.t.den;
  auto single = open_bytes(lay_out({.frames = {{1}}}));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->frame_at(core::Time::create(42, 1)), 0u);
}

TEST(ThumbStripError, FfmpegFailureNamesCodeAndWholeStderr) {
  const ThumbStripError e{.kind = ThumbStripError::Kind::FfmpegFailed, .exit_code = 1, .stderr_text = "a\nb: bad"};
  EXPECT_EQ(e.message(), "ffmpeg thumbnail extraction failed with exit code 1: a\nb: bad");
  const ThumbStripError none{.kind = ThumbStripError::Kind::NoFrames, .detail = "/m/clip.mp4"};
  EXPECT_EQ(none.message(), "ffmpeg produced no thumbnails for /m/clip.mp4");
}

// A JPEG-shaped marker stream: SOI, APP0, SOF0 (unless left out), SOS, entropy bytes, EOI.
Bytes jpeg(std::uint16_t w, std::uint16_t h, bool eoi = true, bool sof = true,
           Bytes entropy = {0x12, 0xFF, 0x00, 0x34}) {
  // A segment's length is big-endian and counts its own two bytes but not the marker: 4 here is
  // the length field plus 'J' and 'F'.
  Bytes b{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F'};
  if (sof) {
    // The frame header stores height before width, the reverse of this function's parameters, with
    // the high byte first: 108 is 00 6C and 192 is 00 C0.
    b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                       static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 0x01, 0x01, 0x11, 0x00});
  }
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  // In the default bytes, FF 00 stands for a data byte of FF inside the scan, so the splitter must
  // read on past it.
  b.insert(b.end(), entropy.begin(), entropy.end());
  b.insert(b.end(), {0xFF, 0xD0, 0x56});  // a restart marker inside the scan
  if (eoi) b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The ranges are positions in the stream with the end exclusive, so they hold only for the bytes
// passed in.
std::vector<ByteRange> split(const Bytes& b) { return split_mjpeg_frames(std::as_bytes(std::span(b))); }

TEST(MjpegSplitter, FindsWholePicturesAndSkipsBytesBetween) {
  const Bytes a = jpeg(16, 8), b = jpeg(32, 16);
  // The FF 11 in the gap must not pass for a start marker. Each picture is 40 bytes long, so the
  // second runs from 43 to 83.
  const Bytes stream = cat({a, {0x00, 0xFF, 0x11}, b});
  const auto frames = split(stream);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (ByteRange{0, a.size()}));
  EXPECT_EQ(frames[1], (ByteRange{a.size() + 3, stream.size()}));
}

TEST(MjpegSplitter, StopsAtTheFirstBrokenPicture) {
  const Bytes a = jpeg(16, 8), b = jpeg(16, 8);
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t frames;
  };
  // Pictures found before the damage are kept, and nothing after it is searched: in "a non-marker
  // after the start", the whole picture b follows, yet the count stays 1. A length of 1 is broken
  // because it cannot cover its own two bytes, and 0x4000 promises 16,384 bytes where one follows.
  const Case cases[] = {
      {"last picture without its end marker", cat({a, b, jpeg(16, 8, /*eoi=*/false)}), 2},
      {"no start marker at all", Bytes{0x00, 0xFF, 0xD9, 0xFF, 0xE0, 0x00}, 0},
      {"empty", Bytes{}, 0},
      {"a lone start marker", Bytes{0xFF, 0xD8}, 0},
      {"a segment longer than the stream", cat({a, {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 1}}), 1},
      {"a segment length below 2", cat({a, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}}), 1},
      {"a non-marker after the start", cat({a, {0xFF, 0xD8, 0x00, 0xFF, 0xD9}, b}), 1},
      {"fill bytes up to the end", cat({a, {0xFF, 0xD8, 0xFF, 0xFF, 0xFF}}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.stream).size(), c.frames) << c.name;
}

TEST(JpegFrameSize, ReadsTheStartOfFrameOrRefuses) {
  const auto size = [](const Bytes& b) { return jpeg_frame_size(std::as_bytes(std::span(b))); };
  auto ok = size(jpeg(192, 108));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (FrameSize{192, 108}));
  struct Case {
    const char* name;
    Bytes frame;
  };
  // The walk has to end with an error when it meets the scan or the end marker before a frame
  // header, and it must check lengths against the bytes left: "frame header cut short" declares 11
  // bytes but stops before the height is complete.
  const Case refused[] = {
      {"scan before the frame header", jpeg(192, 108, true, /*sof=*/false)},
      {"two bytes", Bytes{0xFF, 0xD8}},
      {"no marker after the start", Bytes{0xFF, 0xD8, 0x00, 0xC0}},
      {"frame header cut short", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00}},
      {"segment running past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x00}},
      {"end marker first", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
      {"fill bytes to the end", Bytes{0xFF, 0xD8, 0xFF, 0xFF}},
  };
  for (const Case& c : refused) {
    auto r = size(c.frame);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ThumbStripError::Kind::Corrupt) << c.name;
  }
  // A DHT segment (0xC4) is not a frame header, and restart markers carry no length.
  const Bytes small = jpeg(7, 5);
  // C4 lies among the frame header codes, so taking that whole range would misread this segment as
  // a size. A reader that expected a length after FF D1 would take the next bytes, FF E0, as
  // 65,504 and run off the end. The small picture drops its first two bytes because the start
  // marker is already there.
  const Bytes with_dht =
      cat({{0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x03, 0x00, 0xFF, 0xD1}, Bytes(small.begin() + 2, small.end())});
  auto dht = size(with_dht);
  ASSERT_TRUE(dht);
  EXPECT_EQ(*dht, (FrameSize{7, 5}));
}

}  // namespace
