// The FFmpeg libraries and the ffmpeg program on media the test makes itself.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "first_video_frame.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;

TEST(LibavDecode, FirstFrameOfGeneratedMp4) {
  const quarn::test::ScratchDir dir;
  const fs::path file = dir / "testsrc2.mp4";
  auto made = quarn::test::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                                       "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                       "-c:a", "aac", "-shortest", file.string()});
  ASSERT_TRUE(made) << made.error().message();

  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, file.c_str(), nullptr, nullptr), 0);
  int vs = -1;
  AVCodecContext* ctx = quarn::test::open_video_decoder(fmt, vs);
  ASSERT_NE(ctx, nullptr);
  EXPECT_GE(av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0);

  AVFrame* frame = av_frame_alloc();
  ASSERT_TRUE(quarn::test::receive_first_frame(fmt, vs, ctx, frame));
  EXPECT_EQ(frame->width, 320);
  EXPECT_EQ(frame->height, 240);
  EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
  // testsrc2's first frame has a saturated coloured background in the top-left corner:
  // never mid-grey, never black in luma.
  const uint8_t y00 = frame->data[0][0];
  EXPECT_GT(y00, 16);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
}
