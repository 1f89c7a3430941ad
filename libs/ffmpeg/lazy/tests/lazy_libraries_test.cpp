// A binary built as the program is: the FFmpeg libraries are ours to load, not the
// loader's, and a call through the forwarders decodes and converts a real file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <link.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "../../tests/first_video_frame.hpp"
#include "quarn/ffmpeg/lazy_libraries.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

bool mapped(const char* name_part) {
  struct Search {
    const char* part;
    bool found;
  } search{name_part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && std::string(info->dlpi_name).find(s->part) != std::string::npos)
          s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

TEST(LazyLibav, LibrariesLoadOnFirstUseAndDecodeAndConvertAFrame) {
  // One test: the first call of the process is the one that loads.
  for (const char* lib : {"libavutil.so", "libavcodec.so", "libavformat.so", "libswscale.so"})
    EXPECT_FALSE(mapped(lib)) << lib << " was loaded before any call";

  const quarn::test::ScratchDir dir;
  const fs::path file = dir / "bars.mp4";
  auto made = quarn::test::make_media({"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25:duration=1", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", file.string()});
  ASSERT_TRUE(made) << made.error().message();

  AVFormatContext* format = nullptr;
  ASSERT_EQ(avformat_open_input(&format, file.c_str(), nullptr, nullptr), 0);
  EXPECT_TRUE(mapped("libavformat.so"));
  int stream = -1;
  AVCodecContext* context = quarn::test::open_video_decoder(format, stream);
  ASSERT_NE(context, nullptr);
  AVFrame* frame = av_frame_alloc();
  ASSERT_TRUE(quarn::test::receive_first_frame(format, stream, context, frame));
  ASSERT_EQ(frame->width, 320);
  ASSERT_EQ(frame->height, 240);
  EXPECT_FALSE(mapped("libswscale.so")) << "a library is loaded only when one of its functions is called";
  // What the program's first frame does: every library the program uses, loaded.
  quarn::ffmpeg::load_libav_libraries();
  for (const char* lib : {"libavutil.so", "libavcodec.so", "libavformat.so", "libswscale.so"})
    EXPECT_TRUE(mapped(lib)) << lib;

  // The leftmost bar is 75% grey: converted to RGBA, a pixel well inside it is grey.
  SwsContext* scale = sws_getCachedContext(nullptr, 320, 240, static_cast<AVPixelFormat>(frame->format), 320, 240,
                                           AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  ASSERT_NE(scale, nullptr);
  std::vector<std::uint8_t> rgba(320 * 240 * 4);
  std::uint8_t* planes[1] = {rgba.data()};
  const int strides[1] = {320 * 4};
  EXPECT_EQ(sws_scale(scale, frame->data, frame->linesize, 0, 240, planes, strides), 240);
  const std::uint8_t* px = &rgba[(40 * 320 + 10) * 4];
  EXPECT_NEAR(px[0], 191, 6);
  EXPECT_NEAR(px[1], 191, 6);
  EXPECT_NEAR(px[2], 191, 6);
  sws_freeContext(scale);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  avformat_close_input(&format);
}

}  // namespace
