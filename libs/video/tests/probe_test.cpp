// The media probe on files ffmpeg makes, and its rules for what files rarely show.

#include <fstream>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "media_fixture.hpp"
#include "quarn/video/probe.hpp"

namespace quarn::video {
namespace {

// Makes a two-second clip and compares each stream's fields with the encoder options that produced
// it. The ASSERT checks guard later dereferences and `[0]` accesses, so they stop the test, while
// EXPECT lets the remaining fields be reported.
TEST(Probe, VideoAndAudioStreams) {
  const auto file = test::make_media("probe_av.mp4",
                                     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
                                     "sine=frequency=440:duration=2:sample_rate=44100 "
                                     "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
  auto p = probe_media(file);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_EQ(p->path, file);
  EXPECT_NE(p->format_name.find("mp4"), std::string::npos);
  EXPECT_NEAR(p->duration.as_secs_f64(), 2.0, 0.1);
  EXPECT_EQ(p->file_size, test::fs::file_size(file));
  EXPECT_TRUE(p->bit_rate.has_value());
  ASSERT_EQ(p->video_streams.size(), 1u);
  const VideoStreamInfo& v = p->video_streams[0];
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.width, 160u);
  EXPECT_EQ(v.height, 120u);
  EXPECT_EQ(v.frame_rate, (core::FrameRate{25, 1}));
  EXPECT_EQ(v.pixel_format, "yuv420p");
  EXPECT_FALSE(v.full_range);
  EXPECT_EQ(v.matrix, 0);
  // The mp4 muxer picks this time base: at 25 fps one frame lasts 12800 / 25 = 512 ticks, a whole
  // number.
  EXPECT_EQ(v.time_base, "1/12800");
  // The tolerance is little more than one 0.04 s frame. The container check above allows more,
  // because AAC audio comes in blocks of 1024 samples and need not end with the picture.
  EXPECT_NEAR(v.duration.as_secs_f64(), 2.0, 0.05);
  EXPECT_EQ(v.frame_count, 50u);
  ASSERT_EQ(p->audio_streams.size(), 1u);
  const AudioStreamInfo& a = p->audio_streams[0];
  EXPECT_EQ(a.codec, "aac");
  EXPECT_EQ(a.sample_rate, 44100u);
  EXPECT_EQ(a.channels, 2u);
  EXPECT_EQ(a.channel_layout, "stereo");
  EXPECT_EQ(a.sample_format, "fltp");
}

TEST(Probe, FullRangeMjpegAndAudioOnly) {
  // At 10 fps, 0.3 s gives three pictures. yuvj420p is ffmpeg's full-range twin of yuv420p, which
  // is why `full_range` differs from the first test.
  const auto mjpeg = test::make_media(
      "probe_mjpeg.avi", "-f lavfi -i testsrc2=size=1280x720:rate=10:duration=0.3 -c:v mjpeg -pix_fmt yuvj420p");
  auto p = probe_media(mjpeg);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  ASSERT_EQ(p->video_streams.size(), 1u);
  EXPECT_EQ(p->video_streams[0].pixel_format, "yuvj420p");
  EXPECT_TRUE(p->video_streams[0].full_range);
  EXPECT_EQ(p->video_streams[0].matrix, 0);  // JPEG pictures declare BT.601 whatever their size
  EXPECT_FALSE(p->video_streams[0].color_primaries.has_value());

  const auto wav =
      test::make_media("probe_audio.wav", "-f lavfi -i sine=duration=0.5:sample_rate=48000 -c:a pcm_s16le");
  auto w = probe_media(wav);
  ASSERT_TRUE(w.has_value()) << w.error().message();
  // Audio alone is enough for success; probing fails only when both stream lists are empty, as the
  // subtitle case in Errors shows.
  EXPECT_TRUE(w->video_streams.empty());
  ASSERT_EQ(w->audio_streams.size(), 1u);
  EXPECT_EQ(w->audio_streams[0].channels, 1u);
  EXPECT_EQ(w->audio_streams[0].sample_format, "s16");
}

TEST(Probe, Errors) {
  // The stream that writes this file is a temporary, so the text is flushed and closed before
  // `probe_media` reads it.
  const auto subs = test::scratch_dir() / "probe_subs.srt";
  { std::ofstream(subs) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n"; }
  auto s = probe_media(subs);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(), "Media file has neither audio nor video streams: " + subs.string());

  // Bytes of 0x07 match no container, so this fails while opening, unlike the subtitles, which
  // open and are then turned down for lacking streams.
  const auto text = test::scratch_dir() / "probe_text.bin";
  { std::ofstream(text) << std::string(4096, '\x07'); }
  auto t = probe_media(text);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().kind, ProbeError::Kind::Format);
  EXPECT_TRUE(t.error().message().starts_with("libavformat could not open the file: ")) << t.error().message();

  auto missing = probe_media(test::scratch_dir() / "does-not-exist.mp4");
  ASSERT_FALSE(missing.has_value());
  // Here the tail is the system's text for a missing file, so the whole message can be compared;
  // above, only the prefix is.
  EXPECT_EQ(missing.error().message(), "libavformat could not open the file: No such file or directory");
  EXPECT_FALSE(probe_media(test::scratch_dir()).has_value());  // a folder is not a media file
}

TEST(Probe, FrameRateAndMatrixRules) {
  // The arguments are two fractions, tried in order. 0/0 is unusable, so 50/2 is taken and equals
  // 25/1; if both are unusable the result is 30/1, and a negative rate counts as unusable too.
  EXPECT_EQ(choose_frame_rate(0, 0, 50, 2), (core::FrameRate{25, 1}));
  EXPECT_EQ(choose_frame_rate(0, 0, 0, 0), (core::FrameRate{30, 1}));
  EXPECT_EQ(choose_frame_rate(60000, 1001, 0, 0), (core::FrameRate{60000, 1001}));
  EXPECT_EQ(choose_frame_rate(-1, 1, 24, 1), (core::FrameRate{24, 1}));
  // Height decides only when the colour space is unspecified: 1080 gives 1 and 480 gives 0. An
  // unknown height of 0 gives 1, not the answer for a small picture. A declared space wins over
  // height, as the last two lines show.
  EXPECT_EQ(probe_matrix(AVCOL_SPC_UNSPECIFIED, 1080), 1);
  EXPECT_EQ(probe_matrix(AVCOL_SPC_UNSPECIFIED, 480), 0);
  EXPECT_EQ(probe_matrix(AVCOL_SPC_UNSPECIFIED, 0), 1);
  EXPECT_EQ(probe_matrix(AVCOL_SPC_BT470BG, 1080), 0);
  EXPECT_EQ(probe_matrix(AVCOL_SPC_BT2020_CL, 480), 2);
}

}  // namespace
}  // namespace quarn::video
