// Pictures that are not 8-bit 4:2:0 come out converted to it, byte for byte as
// ffmpeg converts them; range and matrix flags follow the frame.

#include <ostream>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "media_fixture.hpp"
#include "quarn/video/media_source.hpp"

namespace quarn::video {
namespace {

// The name becomes both the test's suffix and part of the media file's name, so it must be unique
// and hold only characters gtest allows there. The size is ffmpeg's WIDTHxHEIGHT form.
struct ConversionCase {
  const char* name;
  const char* pix_fmt;
  const char* size;
};

const ConversionCase kFormats[] = {
    {"Nv12", "nv12", "160x120"},      {"Yuv444", "yuv444p", "160x120"},
    {"Yuv422", "yuv422p", "160x120"}, {"TenBit420", "yuv420p10le", "160x120"},
    {"Rgb24", "rgb24", "160x120"},    {"OddSize420", "yuv420p", "161x121"},
};

// ctest names parameterised cases after their printed value: without this it prints
// the object's bytes, pointers among them, and the names change on every build.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// Raw video in a NUT file stores the pixels without loss, so a checksum that differs points at the
// conversion and not at a decoder.
TEST_P(Conversion, MatchesFfmpegYuv420p) {
  const ConversionCase& c = GetParam();
  const auto file = test::make_media(
      std::string("conv_") + c.name + ".nut",
      std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=10:duration=0.5 -c:v rawvideo -pix_fmt " + c.pix_fmt);
  ASSERT_FALSE(file.empty());
  const auto ref = test::reference_frames(file);
  // Half a second at 10 frames a second is 5 pictures, and picture k sits exactly at k/10 s, the
  // time asked for below.
  ASSERT_EQ(ref.size(), 5u);
  auto d = MediaSource::open_input(file.string(), Threading{});
  ASSERT_TRUE(d.has_value()) << d.error().message();
  DecodeOptions o;
  o.recent_budget = 1u << 20;
  for (std::size_t k = 0; k < ref.size(); ++k) {
    const auto out = d->decode_until(
        nullptr, core::Time::create(static_cast<std::int64_t>(k), 10), [] { return false; }, o);
    ASSERT_TRUE(out.frame) << k;
    const DecodedFrame& f = *out.frame;
    // Chroma is half the luma size rounded up: 161x121 gives 161 - 80 = 81 by 121 - 60 = 61.
    // Rounding down would lose the last column and row of colour.
    EXPECT_EQ(f.chroma_width, f.width - f.width / 2);
    EXPECT_EQ(f.chroma_height, f.height - f.height / 2);
    // The plane is packed without row padding, so its size is exactly width times height: 81 x 61
    // = 4941 bytes for the odd size.
    EXPECT_EQ(f.u.size(), std::size_t(f.chroma_width) * f.chroma_height);
    EXPECT_EQ(test::plane_md5(f), ref[k].md5) << c.name << " frame " << k;
    EXPECT_FALSE(f.full_range);
    EXPECT_EQ(f.matrix, matrix_bt601);
  }
}

// The generator names each case after its table row, for example
// Formats/Conversion.MatchesFfmpegYuv420p/Nv12.
INSTANTIATE_TEST_SUITE_P(Formats, Conversion, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Owns one AVFrame with its planes for the length of a scope. Format and size are set before
// av_frame_get_buffer because it works out the planes from them; the 0 lets FFmpeg choose the
// alignment.
struct FrameBuffer {
  AVFrame* f = av_frame_alloc();
  FrameBuffer(AVPixelFormat fmt, int w, int h) {
    f->format = fmt;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
  }
  ~FrameBuffer() { av_frame_free(&f); }
};

TEST(DecodedFrameFlags, RangeAndMatrixFromFrame) {
  struct Row {
    AVPixelFormat fmt;
    int w, h;
    AVColorRange range;
    AVColorSpace space;
    bool full;
    std::uint8_t matrix;
  };
  // An explicit range tag beats the pixel format: YUVJ420P tagged MPEG is limited. Untagged, the J
  // formats are full range and the others limited. An explicit matrix likewise beats the size, so
  // 1280x720 tagged SMPTE170M is BT.601, while untagged 1280x720 gives BT.709 and 720x576 gives
  // BT.601.
  const Row rows[] = {
      {AV_PIX_FMT_YUVJ420P, 64, 48, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, true, matrix_bt601},
      {AV_PIX_FMT_YUV420P, 64, 48, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, false, matrix_bt601},
      {AV_PIX_FMT_YUV420P, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, true, matrix_bt709},
      {AV_PIX_FMT_YUVJ420P, 64, 48, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL, false, matrix_bt2020},
      {AV_PIX_FMT_YUV420P, 1280, 720, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, false, matrix_bt709},
      {AV_PIX_FMT_YUV420P, 720, 576, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, false, matrix_bt601},
      {AV_PIX_FMT_YUV420P, 1280, 720, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, false, matrix_bt601},
      // A converted frame keeps its range: full-range 4:2:2 stays full range.
      {AV_PIX_FMT_YUVJ422P, 64, 48, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, true, matrix_bt601},
      {AV_PIX_FMT_YUV444P10LE, 64, 48, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, false, matrix_bt709},
  };
  for (const Row& r : rows) {
    // The pixels are never filled in, as the checks read only the flags and the size of the luma
    // plane.
    FrameBuffer b(r.fmt, r.w, r.h);
    av_frame_make_writable(b.f);
    b.f->color_range = r.range;
    b.f->colorspace = r.space;
    const auto out = DecodedFrame::from_av_frame(*b.f);
    ASSERT_TRUE(out) << av_get_pix_fmt_name(r.fmt);
    EXPECT_EQ(out->full_range, r.full) << av_get_pix_fmt_name(r.fmt) << " " << r.w << "x" << r.h;
    EXPECT_EQ(out->matrix, r.matrix) << av_get_pix_fmt_name(r.fmt) << " " << r.w << "x" << r.h;
    // Row padding in the AVFrame must not reach the copy: 64x48 gives 3072 bytes whatever the
    // linesize is.
    EXPECT_EQ(out->y.size(), std::size_t(r.w) * r.h);
  }
}

TEST(DecodedFrameFlags, FullRangeIsKeptThroughConversion) {
  // Mid-grey chroma and a luma ramp from 0 to 255: a range squeeze would lift 0 to 16.
  FrameBuffer b(AV_PIX_FMT_YUVJ444P, 32, 2);
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 2; ++y) {
      // Rows are addressed through linesize, which may be larger than the 32 pixels of a row. The
      // ramp runs 0, 8, 16 and so on up to 31 * 255 / 31 = 255.
      b.f->data[0][y * b.f->linesize[0] + x] = static_cast<std::uint8_t>(x * 255 / 31);
      b.f->data[1][y * b.f->linesize[1] + x] = 128;
      b.f->data[2][y * b.f->linesize[2] + x] = 128;
    }
  const auto out = DecodedFrame::from_av_frame(*b.f);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->full_range);
  // Both ends of the first row must come through exactly; squeezed to limited range they would be
  // 16 and 235.
  EXPECT_EQ(out->y[0], 0);
  EXPECT_EQ(out->y[31], 255);
}

TEST(DecodedFrameFlags, UnconvertibleFramesAreNoFrame) {
  FrameBuffer pal(AV_PIX_FMT_PAL8, 16, 16);
  EXPECT_FALSE(DecodedFrame::from_av_frame(*pal.f));
  // This frame has a format but no size and no planes. FrameBuffer would allocate them, so it is
  // made and freed by hand.
  AVFrame* empty = av_frame_alloc();
  empty->format = AV_PIX_FMT_YUV420P;
  EXPECT_FALSE(DecodedFrame::from_av_frame(*empty));
  av_frame_free(&empty);
  // Ids are unique and rising.
  FrameBuffer a(AV_PIX_FMT_YUV420P, 8, 8), c(AV_PIX_FMT_YUV420P, 8, 8);
  const auto fa = DecodedFrame::from_av_frame(*a.f);
  const auto fc = DecodedFrame::from_av_frame(*c.f);
  ASSERT_TRUE(fa && fc);
  // The conversion order decides the ids, not the pictures' content or size. Only the order is
  // checked, so gaps between ids are allowed.
  EXPECT_LT(fa->id, fc->id);
}

}  // namespace
}  // namespace quarn::video
