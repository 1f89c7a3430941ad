// NV12 conversion against a CPU reference of the same formulas, bit for bit; the two
// slots; sizes that are not multiples of 4; ffmpeg reading the result back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/core.h>

#include "render_fixture.hpp"
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/nv12_export.hpp>
#include <quarn/testing/media.hpp>
#include <quarn/testing/scratch_dir.hpp>

namespace quarn::render {
namespace {

using testing::RenderTest;
namespace fs = std::filesystem;

// The reference conversion, in single precision and in the shader's order.
struct Yuv {
  float y, cb, cr;
};

// Takes red, green and blue as fractions of 1, but chroma means passed in may lie a little outside
// that range. In both matrices the luma weights sum to 1 and the weights of each chroma row to 0,
// so a grey gives cb = cr = 0 before the offsets below.
Yuv to_yuv(float r, float g, float b, bool bt709, bool full) {
  float y, cb, cr;
  if (bt709) {
    y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    cb = -0.114572f * r - 0.385428f * g + 0.5f * b;
    cr = 0.5f * r - 0.454153f * g - 0.045847f * b;
  } else {
    y = 0.299f * r + 0.587f * g + 0.114f * b;
    cb = -0.168736f * r - 0.331264f * g + 0.5f * b;
    cr = 0.5f * r - 0.418688f * g - 0.081312f * b;
  }
  if (!full) {
    // Limited range squeezes luma into levels 16 to 235 and chroma into 16 to 240 around 128. Pure
    // red with the BT.601 weights gives 0.299 * 219 + 16 = 81.5, stored as 81.
    y = (219.0f * y + 16.0f) * (1.0f / 255.0f);
    cb = (224.0f * cb + 128.0f) * (1.0f / 255.0f);
    cr = (224.0f * cr + 128.0f) * (1.0f / 255.0f);
  } else {
    // Full range only moves the zero of chroma to the middle; to_byte turns 0.5 into 127.5 + 0.5 =
    // 128.
    cb = cb + 0.5f;
    cr = cr + 0.5f;
  }
  // The vertical filter in reference_nv12 has negative weights, so a hard edge can push a
  // component below 0 or above 1 before this clamp.
  return {std::clamp(y, 0.0f, 1.0f), std::clamp(cb, 0.0f, 1.0f), std::clamp(cr, 0.0f, 1.0f)};
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); }

// Builds the tightly packed layout: w * h luma bytes, then h / 2 rows of w bytes holding Cb and Cr
// in turn. Both sizes must be even, and alpha is ignored.
std::vector<std::uint8_t> reference_nv12(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                                         bool bt709, bool full) {
  // Multiplies by 1/255 instead of dividing by 255: in single precision the two can differ in the
  // last bit, which matters to a byte-exact comparison.
  const auto c = [&](std::uint32_t x, std::uint32_t y, int ch) {
    return static_cast<float>(rgba[(std::size_t{y} * w + x) * 4 + ch]) * (1.0f / 255.0f);
  };
  std::vector<std::uint8_t> out(std::size_t{w} * h * 3 / 2);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      out[std::size_t{y} * w + x] = to_byte(to_yuv(c(x, y, 0), c(x, y, 1), c(x, y, 2), bt709, full).y);
  for (std::uint32_t by = 0; by < h / 2; ++by) {
    for (std::uint32_t bx = 0; bx < w / 2; ++bx) {
      // Chroma is taken from the left column of each pair only, with no horizontal averaging;
      // vertically it draws on four rows, y - 1 to y + 2.
      const std::uint32_t x = bx * 2, y = by * 2;
      // Rows beyond the picture repeat the edge row. The test for 0 is needed because y is
      // unsigned and y - 1 would wrap. With h = 2 the only block reads rows 0, 0, 1 and 1.
      const std::uint32_t top = y == 0 ? 0 : y - 1, bottom = std::min(y + 2, h - 1);
      float m[3];
      for (int ch = 0; ch < 3; ++ch) {
        // The weights -1/4, 3/4, 3/4, -1/4 sum to 1, so a flat colour passes unchanged. They
        // exactly undo a linear vertical up-sampling that mixes 3/4 of the nearer chroma row with
        // 1/4 of the next one, where a plain mean of two rows would blur it.
        const float inner = (c(x, y, ch) + c(x, y + 1, ch)) * 0.75f;
        const float outer = (c(x, top, ch) + c(x, bottom, ch)) * 0.25f;
        m[ch] = inner - outer;
      }
      const Yuv v = to_yuv(m[0], m[1], m[2], bt709, full);
      // x is even, so Cb lands on even offsets of the chroma row and Cr right after it; a chroma
      // row is as long as a luma row.
      out[std::size_t{w} * h + std::size_t{by} * w + x] = to_byte(v.cb);
      out[std::size_t{w} * h + std::size_t{by} * w + x + 1] = to_byte(v.cr);
    }
  }
  return out;
}

// Noise, so that every rounding and every chroma mean is exercised.
std::vector<std::uint8_t> noise_picture(std::uint32_t w, std::uint32_t h, std::uint64_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::uint64_t s = seed;
  for (std::size_t i = 0; i < px.size(); ++i) {
    // A linear congruential step modulo 2^64. The top byte is used because the low bits of such a
    // generator repeat after short periods. The same seed gives the same picture, and alpha is
    // noise too, so a converter that let alpha leak into the result would fail.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    px[i] = static_cast<std::uint8_t>(s >> 56);
  }
  return px;
}

// Smooth colours, which survive chroma subsampling nearly unchanged.
std::vector<std::uint8_t> smooth_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      // The three ramps stay clear of 0 and 255: red runs from 30 to 219, green from 40 to 209 and
      // blue from 200 down to about 51, so small conversion errors are not hidden by clipping.
      p[0] = static_cast<std::uint8_t>(30 + 190 * x / w);
      p[1] = static_cast<std::uint8_t>(40 + 170 * y / h);
      p[2] = static_cast<std::uint8_t>(200 - 150 * (x + y) / (w + h));
      p[3] = 255;
    }
  }
  return px;
}

// Writes *first only at the first mismatch within the common length, so the caller must initialise
// it.
std::size_t count_differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                              std::size_t* first) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i] && n++ == 0) *first = i;
  }
  // Missing or surplus bytes count as differences, otherwise a truncated result with a correct
  // beginning would pass.
  return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

class Nv12Test : public RenderTest {
 protected:
  // Runs one whole round trip as frame 0: upload, convert, wait and read back. The picture must
  // hold c.width * c.height RGBA pixels. A failed read is reported here and yields an empty
  // vector, which the callers' comparisons then reject as well.
  std::vector<std::uint8_t> convert(Nv12Converter& c, const std::vector<std::uint8_t>& picture, std::uint8_t matrix,
                                    bool full) {
    gpu::Texture tex = rgba_texture(c.width, c.height, picture);
    const auto index = c.convert(gpu, tex, matrix, full, 0);
    auto out = c.read_back(gpu, 0, index);
    EXPECT_TRUE(out.has_value()) << out.error().message();
    return out ? *out : std::vector<std::uint8_t>{};
  }
};

TEST_F(Nv12Test, EqualsTheReferenceBitForBit) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t matrix;
    bool full;
  };
  // 854, 1366 and 66 leave a remainder of 2 when divided by 4, and so does the height 10, so
  // padding at the right and bottom is covered. Matrix 2 checks that a value other than 0 and 1
  // takes the BT.709 weights, as the reference call below assumes with matrix != 0.
  for (const Case& k : {Case{1920, 1080, 1, false}, Case{854, 480, 0, false}, Case{1366, 768, 1, false},
                        Case{854, 480, 1, true}, Case{66, 10, 2, true}}) {
    SCOPED_TRACE(fmt::format("{}x{} matrix {} full {}", k.w, k.h, k.matrix, k.full));
    auto c = Nv12Converter::create(gpu, k.w, k.h);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->size, std::uint64_t{k.w} * k.h * 3 / 2);
    const auto picture = noise_picture(k.w, k.h, k.w * 7 + k.h);
    const auto got = convert(*c, picture, k.matrix, k.full);
    const auto want = reference_nv12(picture, k.w, k.h, k.matrix != 0, k.full);
    std::size_t first = 0;
    const std::size_t diff = count_differences(got, want, &first);
    EXPECT_EQ(diff, 0u) << "first at byte " << first << ": " << int(got.at(first)) << " vs " << int(want.at(first));
  }
}

// Fixed expected levels, independent of to_yuv, so an error shared by the shader and the reference
// would still show. Each picture is one flat colour, which the chroma filter leaves unchanged.
TEST_F(Nv12Test, KnownColours) {
  struct Case {
    std::uint8_t r, g, b;
    std::uint8_t matrix;
    bool full;
    std::uint8_t y, cb, cr;
  };
  const Case cases[] = {
      {255, 255, 255, 1, false, 235, 128, 128}, {0, 0, 0, 1, false, 16, 128, 128},
      {255, 255, 255, 1, true, 255, 128, 128},  {0, 0, 0, 1, true, 0, 128, 128},
      {255, 0, 0, 0, false, 81, 90, 240},
  };
  // 8 x 2 is 16 luma bytes plus a single chroma row of 8, hence the 24 bytes expected below.
  auto c = Nv12Converter::create(gpu, 8, 2);
  ASSERT_TRUE(c.has_value());
  for (const Case& k : cases) {
    std::vector<std::uint8_t> picture;
    for (int i = 0; i < 16; ++i) picture.insert(picture.end(), {k.r, k.g, k.b, 255});
    const auto out = convert(*c, picture, k.matrix, k.full);
    ASSERT_EQ(out.size(), 24u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], k.y) << int(k.r) << "," << int(k.g) << "," << int(k.b);
    for (int i = 16; i < 24; i += 2) {
      EXPECT_EQ(out[i], k.cb);
      EXPECT_EQ(out[i + 1], k.cr);
    }
  }
}

// Keeps two frames in flight over two slots. The order is convert 0, convert 1, read 0, convert 2,
// read 1, read 2: frame 0 must be read before frame 2 is converted, because frame 1 still occupies
// the other slot.
TEST_F(Nv12Test, SlotsAlternateAndKeepTheirFrames) {
  auto c = Nv12Converter::create(gpu, 64, 32);
  ASSERT_TRUE(c.has_value());
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(noise_picture(64, 32, 100 + i));
  std::vector<gpu::Texture> textures;
  for (const auto& p : pictures) textures.push_back(rgba_texture(64, 32, p));

  // As the export does: convert frame i, then read frame i - 1 back.
  std::vector<gpu::SubmissionIndex> submitted;
  std::vector<std::vector<std::uint8_t>> results;
  for (std::uint64_t i = 0; i < 3; ++i) {
    submitted.push_back(c->convert(gpu, textures[i], 1, false, i));
    if (i > 0) {
      auto r = c->read_back(gpu, i - 1, submitted[i - 1]);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      results.push_back(*r);
    }
  }
  // The last frame has no successor to trigger its read, so it is fetched after the loop.
  auto last = c->read_back(gpu, 2, submitted[2]);
  ASSERT_TRUE(last.has_value());
  results.push_back(*last);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], reference_nv12(pictures[i], 64, 32, true, false)) << i;

  // Reading a slot that has no mapping pending fails instead of returning stale bytes.
  auto again = c->read_back(gpu, 2, submitted[2]);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, RenderError::Kind::BufferMapFailed);
}

TEST_F(Nv12Test, SizesAndDispatch) {
  // One workgroup covers 32 x 16 pixels and the counts round up: 1080 / 16 = 67.5 gives 68.
  // Rounding down would leave the last rows unconverted.
  EXPECT_EQ(nv12_dispatch_size(1920, 1080), (std::array<std::uint32_t, 2>{60, 68}));
  EXPECT_EQ(nv12_dispatch_size(1280, 720), (std::array<std::uint32_t, 2>{40, 45}));
  EXPECT_EQ(nv12_dispatch_size(854, 480), (std::array<std::uint32_t, 2>{27, 30}));  // 214 tiles, the last half padding
  auto full_hd = Nv12Converter::create(gpu, 1920, 1080);
  ASSERT_TRUE(full_hd.has_value());
  EXPECT_EQ(full_hd->size, 3'110'400u);
  EXPECT_EQ(full_hd->readback[0].size(), 3'110'400u);
  EXPECT_EQ(full_hd->row_stride, 1920u);
  auto hd = Nv12Converter::create(gpu, 1280, 720);
  ASSERT_TRUE(hd.has_value());
  EXPECT_EQ(hd->size, 1'382'400u);
  auto odd4 = Nv12Converter::create(gpu, 854, 480);
  ASSERT_TRUE(odd4.has_value());
  // The size counts the tight picture, 854 * 480 * 3 / 2, while the stride is rounded up to a
  // multiple of 4. Neither 614,880 nor the padded 616,320 is a multiple of 256, so the readback
  // buffer has to be larger than the data.
  EXPECT_EQ(odd4->size, 614'880u);
  EXPECT_EQ(odd4->row_stride, 856u);
  EXPECT_EQ(odd4->readback[1].size() % 256, 0u);
}

TEST_F(Nv12Test, OddOrZeroSizesAreRefused) {
  // Odd width, odd height, zero and both odd. Zero needs its own case because it passes a test for
  // evenness.
  for (auto [w, h] : {std::pair{855u, 480u}, {854u, 481u}, {0u, 480u}, {1u, 1u}}) {
    const auto c = Nv12Converter::create(gpu, w, h);
    ASSERT_FALSE(c.has_value()) << w << "x" << h;
    EXPECT_EQ(c.error().kind, RenderError::Kind::InvalidDimensions);
    EXPECT_EQ(
        c.error().message(),
        fmt::format("Render dimension error: NV12 export needs an even width and height greater than 0, not {}x{}", w,
                    h));
  }
}

// The table pins the shader's side of the block and offsetof the C++ side, so swapping matrix and
// full_range in only one of them fails here.
TEST_F(Nv12Test, UniformsMatchTheShaderLayout) {
  auto c = Nv12Converter::create(gpu, 8, 2);
  ASSERT_TRUE(c.has_value());
  const auto block = c->pipeline.uniform_block("Nv12Uniforms");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->data_size, 16u);
  const std::vector<std::pair<std::string, std::uint32_t>> table{
      {"width", 0}, {"height", 4}, {"matrix", 8}, {"full_range", 12}};
  ASSERT_EQ(block->members.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(block->members[i].name, table[i].first);
    EXPECT_EQ(block->members[i].offset, table[i].second);
  }
  EXPECT_EQ(offsetof(Nv12Uniforms, matrix), 8u);
  EXPECT_EQ(offsetof(Nv12Uniforms, full_range), 12u);
}

// A limited-range BT.709 4:2:0 picture whose chroma jumps between saturated values
// over luma noise: at every jump the up-sampled chroma and the luma beside it make
// colours outside 0..1, which an 8-bit frame clips.
video::DecodedFrame edgy_picture(std::uint32_t w, std::uint32_t h) {
  video::DecodedFrame f;
  f.width = w;
  f.height = h;
  f.y_stride = w;
  f.chroma_width = w / 2;
  f.chroma_height = h / 2;
  f.chroma_stride = f.chroma_width;
  f.full_range = false;
  f.matrix = video::matrix_bt709;
  f.id = video::next_frame_id();
  const auto noise = noise_picture(w, h, 99);
  f.y.resize(std::size_t{w} * h);
  // Maps the noise to the limited luma range: 0 becomes 16 and 255 becomes 235.
  for (std::size_t i = 0; i < f.y.size(); ++i) f.y[i] = static_cast<std::uint8_t>(16 + noise[i] * 219 / 255);
  const std::uint8_t levels[] = {16, 240, 128, 60, 200};
  f.u.resize(std::size_t{f.chroma_width} * f.chroma_height);
  f.v.resize(f.u.size());
  for (std::uint32_t y = 0; y < f.chroma_height; ++y)
    for (std::uint32_t x = 0; x < f.chroma_width; ++x) {
      // U changes every 3 samples across and every 5 down, V every 4 across and every 3 down, so
      // their jumps meet in many combinations.
      f.u[y * f.chroma_width + x] = levels[(x / 3 + y / 5) % 5];
      f.v[y * f.chroma_width + x] = levels[(x / 4 + y / 3 + 2) % 5];
    }
  return f;
}

TEST_F(Nv12Test, HalfFloatFramesGiveBackThePicturesOwnPlanes) {
  // The export composes into half floats: a picture drawn 1:1 and converted must be
  // its own planes again, out-of-gamut edges included, so that a composed frame
  // loses nothing the source had.
  constexpr std::uint32_t w = 96, h = 64;
  const video::DecodedFrame f = edgy_picture(w, h);
  auto renderer = FrameRenderer::create(gpu, w, h, gpu::TextureFormat::Rgba16Float);
  ASSERT_TRUE(renderer.has_value());
  auto c = Nv12Converter::create(gpu, w, h, 1, gpu::TextureFormat::Rgba16Float);
  ASSERT_TRUE(c.has_value());
  RenderUniforms u;
  // The same matrix has to be used for drawing and in the convert call below, or the two
  // conversions would not cancel out.
  u.matrix = 1;
  u.src_dims[0] = float(w);
  u.src_dims[1] = float(h);
  u.target_aspect = float(w) / float(h);
  renderer->draw_frame(gpu, f, u, true);
  auto nv12 = c->read_back(gpu, 0, c->convert(gpu, renderer->target, 1, false, 0));
  ASSERT_TRUE(nv12.has_value()) << nv12.error().message();

  int worst_luma = 0, worst_chroma = 0;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    worst_luma = std::max(worst_luma, std::abs(int((*nv12)[i]) - f.y[i]));
  for (std::size_t i = 0; i < f.u.size(); ++i) {
    // Maps a planar chroma index to its interleaved place. With w = 96, i = 49 is row 1, column 1,
    // so Cb is at 6144 + 96 + 2 = 6242 and Cr one byte later.
    const std::size_t at = std::size_t{w} * h + (i / f.chroma_width) * w + (i % f.chroma_width) * 2;
    worst_chroma =
        std::max({worst_chroma, std::abs(int((*nv12)[at]) - f.u[i]), std::abs(int((*nv12)[at + 1]) - f.v[i])});
  }
  // One level is left for rounding; a half float just below 1 has steps of 1/2048, about an eighth
  // of an 8-bit level.
  EXPECT_LE(worst_luma, 1);
  EXPECT_LE(worst_chroma, 1);
}

TEST(RenderErrorText, Messages) {
  EXPECT_EQ(RenderError::no_adapter().message(), "No compatible GPU adapter found");
  EXPECT_EQ(RenderError::device_request_failed({gpu::ErrorKind::DeviceRequestFailed, "no 4.5"}).message(),
            "Failed to acquire GPU device: no 4.5");
  EXPECT_EQ(RenderError::buffer_map_failed({gpu::ErrorKind::BufferMap, "busy"}).message(), "Buffer map error: busy");
  const std::string timeout = RenderError::gpu_wait_timeout().message();
  EXPECT_TRUE(timeout.starts_with("GPU did not complete the submitted work within 5s - the device is probably lost"));
  EXPECT_TRUE(timeout.ends_with("The frame could not be read back."));
  // The wording must stay free of terms that fit a single platform. Only the beginning and end are
  // fixed above, so the middle may change as long as it avoids these words.
  EXPECT_EQ(timeout.find("TDR"), std::string::npos);
  EXPECT_EQ(timeout.find("Windows"), std::string::npos);
  EXPECT_EQ(RenderError::invalid_dimensions("x").debug(), "InvalidDimensions(\"x\")");
  EXPECT_EQ(RenderError::gpu_wait_timeout().debug(), "GpuWaitTimeout");
}

fs::path temp_dir(const char* name) { return quarn::test::program_scratch_dir().fresh_subdir(name); }

// ffmpeg reads our bytes as NV12 and gives back the picture we converted.
TEST_F(Nv12Test, FfmpegReadsTheOutputBackAsThePicture) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t matrix;
    // Must name the same matrix as the number beside it, since ffmpeg cannot tell from raw bytes
    // which one was used.
    const char* ffmpeg_matrix;
  };
  const fs::path dir = temp_dir("nv12-ffmpeg");
  for (const Case& k : {Case{854, 480, 0, "bt601"}, Case{1366, 768, 1, "bt709"}}) {
    SCOPED_TRACE(fmt::format("{}x{}", k.w, k.h));
    auto c = Nv12Converter::create(gpu, k.w, k.h);
    ASSERT_TRUE(c.has_value());
    const auto picture = smooth_picture(k.w, k.h);
    const auto nv12 = convert(*c, picture, k.matrix, false);
    const fs::path in = dir / fmt::format("{}x{}.nv12", k.w, k.h);
    const fs::path out = dir / fmt::format("{}x{}.rgba", k.w, k.h);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(nv12.data()), std::streamsize(nv12.size()));

    // Raw video has no header, so the pixel format and size must come before -i, where they
    // describe the input. in_range=tv matches the limited range passed to convert.
    auto made = quarn::test::make_media(
        {"-f", "rawvideo", "-pix_fmt", "nv12", "-s", fmt::format("{}x{}", k.w, k.h), "-i", in.string(), "-vf",
         fmt::format("scale=in_color_matrix={}:in_range=tv:flags=accurate_rnd+full_chroma_int", k.ffmpeg_matrix),
         "-pix_fmt", "rgba", "-f", "rawvideo", out.string()});
    ASSERT_TRUE(made) << made.error().message();

    std::ifstream f(out, std::ios::binary);
    const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(back.size(), picture.size());
    int worst = 0;
    double total = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // NV12 carries no alpha, so only colour bytes are compared; that is why the mean below
      // divides by three quarters of the size.
      if (i % 4 == 3) continue;
      const int d = std::abs(int(back[i]) - int(picture[i]));
      worst = std::max(worst, d);
      total += d;
    }
    // Subsampled chroma and two roundings to 8 bits rule out an exact match. The peak limit
    // catches local errors, the mean a slight shift of the whole picture.
    EXPECT_LE(worst, 4);
    EXPECT_LT(total / (picture.size() * 3 / 4), 1.0);
  }
}

}  // namespace
}  // namespace quarn::render
