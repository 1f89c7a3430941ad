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
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  const AVCodec* codec = nullptr;
  const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  ASSERT_GE(vs, 0);
  EXPECT_GE(av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0);

  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ASSERT_GE(avcodec_parameters_to_context(ctx, fmt->streams[vs]->codecpar), 0);
  ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);

  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool got = false;
  while (!got && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == vs && avcodec_send_packet(ctx, pkt) == 0) {
      got = avcodec_receive_frame(ctx, frame) == 0;
    }
    av_packet_unref(pkt);
  }
  if (!got) {
    avcodec_send_packet(ctx, nullptr);
    got = avcodec_receive_frame(ctx, frame) == 0;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(frame->width, 320);
  EXPECT_EQ(frame->height, 240);
  EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
  // testsrc2's first frame has a saturated coloured background in the top-left corner:
  // never mid-grey, never black in luma.
  const uint8_t y00 = frame->data[0][0];
  EXPECT_GT(y00, 16);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
}
