/*
 * Pins down the rules for choosing an export's container, codec, frame rate and encoder, and the
 * texts that describe or parse those choices. The target tests compare whole values, so a setting
 * that is wrongly kept or reset fails just as a wrong codec does. Nothing is encoded: the calls
 * take plain values, apart from the encoder lookup, which reads a process-wide environment
 * variable that its test sets and clears again.
 */
#include "quarn/encode/export_settings.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace core = quarn::core;
using namespace quarn::encode;
using core::Container;
using core::ExportCodec;
using core::ExportSettings;
using core::ExportTarget;
using core::FrameRate;

namespace {

ExportTarget target(Container c, ExportSettings::H264 h) { return ExportTarget{c, ExportSettings{h}}; }
// The last member is fixed to true, so a GIF target compared with this one must have it true as
// well.
ExportSettings gif(std::optional<std::uint32_t> fps, core::GifQuality q = core::GifQuality::Adaptive) {
  return ExportSettings{ExportSettings::Gif{fps, q, true}};
}

}  // namespace

TEST(ExportRules, SwitchingCodec) {
  // CRF 18 and the slow preset differ from the defaults, so an ignored switch (MP4 takes no
  // ProRes) can be told from a reset.
  const ExportTarget mp4 = target(Container::Mp4, {18, core::H264Preset::Slow});
  EXPECT_EQ(with_codec(mp4, ExportCodec::ProRes422), mp4);
  // Choosing the current codec again restores its defaults.
  EXPECT_EQ(with_codec(mp4, ExportCodec::H264), ExportTarget::create_default());
  const ExportTarget mov = target(Container::Mov, {18, core::H264Preset::Faster});
  EXPECT_EQ(with_codec(mov, ExportCodec::ProRes422),
            (ExportTarget{Container::Mov, ExportSettings{ExportSettings::ProRes422{}}}));
  EXPECT_EQ(with_codec(mov, ExportCodec::Vp9), mov);
}

TEST(ExportRules, SwitchingContainer) {
  const ExportTarget h18 = target(Container::Mp4, {18, core::H264Preset::Faster});
  EXPECT_EQ(with_container(h18, Container::Mov), target(Container::Mov, {18, core::H264Preset::Faster}));
  // The CRF is not carried across codecs: H.264's 18 becomes 31 for VP9.
  EXPECT_EQ(with_container(h18, Container::Webm),
            (ExportTarget{Container::Webm, ExportSettings{ExportSettings::Vp9{31, core::H264Preset::Faster}}}));
  const ExportTarget prores{Container::Mov, ExportSettings{ExportSettings::ProRes422{}}};
  // MKV does not keep ProRes, so the target falls back to H.264 with CRF 23.
  EXPECT_EQ(with_container(prores, Container::Mkv), target(Container::Mkv, {23, core::H264Preset::Faster}));
  EXPECT_EQ(with_container(h18, Container::Gif), (ExportTarget{Container::Gif, gif(15)}));
}

TEST(ExportRules, ContainerFromExtension) {
  // Outer whitespace, Unicode spaces included, and leading dots are dropped and case is ignored; a
  // space inside the text stays and spoils the match.
  const std::pair<const char*, std::optional<Container>> cases[] = {
      {".MP4", Container::Mp4},
      {"  ..mov ", Container::Mov},
      {"QT", Container::Mov},
      {"M4V", Container::Mp4},
      {"webm", Container::Webm},
      {"gif", Container::Gif},
      {"mkv", Container::Mkv},
      {"mpeg", std::nullopt},
      {"matroska", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"m p4", std::nullopt},
      {"\u00A0mp4", Container::Mp4},
      {"\u3000.webm\u2009", Container::Webm},
      {"\u00A0", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(container_from_extension(text), expected) << text;
}

TEST(ExportRules, FrameRate) {
  EXPECT_EQ(export_frame_rate(gif(10), 30, 1), (FrameRate{10, 1}));
  // 30 is above 30000/1001 (about 29.97), so the sequence's exact fraction stays; 29 is below it
  // and becomes 29/1.
  EXPECT_EQ(export_frame_rate(gif(30), 30000, 1001), (FrameRate{30000, 1001}));
  EXPECT_EQ(export_frame_rate(gif(29), 30000, 1001), (FrameRate{29, 1}));
  // Zero counts as no chosen rate, like nullopt, and gives the sequence's rate.
  EXPECT_EQ(export_frame_rate(gif(0), 25, 1), (FrameRate{25, 1}));
  EXPECT_EQ(export_frame_rate(gif(std::nullopt), 25, 1), (FrameRate{25, 1}));
  EXPECT_EQ(export_frame_rate(gif(60), 25, 1), (FrameRate{25, 1}));
  // Settings other than GIF pass the rate through, without reducing 60/2 to 30/1.
  EXPECT_EQ(export_frame_rate(ExportSettings{}, 60, 2), (FrameRate{60, 2}));
  // No overflow for rates near the 32-bit limit.
  EXPECT_EQ(export_frame_rate(gif(4000000000u), 4294967295u, 2), (FrameRate{4294967295u, 2}));
}

TEST(ExportRules, LabelsAndSummary) {
  EXPECT_EQ(target_summary(ExportTarget::create_default(), 30, 1), "MP4 • H.264 (CRF 23, faster) • AAC 192k");
  EXPECT_EQ(target_summary(ExportTarget{Container::Gif, gif(10)}, 30, 1),
            "GIF • adaptive palette • 10.0000 fps • no audio");
  // The wished 15 fps exceeds the sequence's 10, so no rate is named.
  EXPECT_EQ(target_summary(ExportTarget{Container::Gif, gif(15, core::GifQuality::Fast)}, 10, 1),
            "GIF • fixed palette • no audio");
  EXPECT_EQ(target_summary(ExportTarget{Container::Mov, ExportSettings{ExportSettings::ProRes422{}}}, 24, 1),
            "QuickTime (MOV) • ProRes 422 10-bit • PCM 16-bit");
  EXPECT_EQ(target_summary(
                ExportTarget{Container::Webm, ExportSettings{ExportSettings::Vp9{40, core::H264Preset::Slow}}}, 24, 1),
            "WebM • VP9 (CRF 40, slow) • Opus 128k");
  EXPECT_EQ(target_summary(target(Container::Mkv, {20, core::H264Preset::Ultrafast}), 24, 1),
            "Matroska (MKV) • H.264 (CRF 20, ultrafast) • AAC 192k");
}

TEST(ExportRules, EncoderFromEnvironment) {
  const struct {
    const char* value;
    H264Encoder expected;
  } cases[] = {
      {nullptr, H264Encoder::X264},
      {" NVENC ", H264Encoder::Nvenc},
      {"h264_nvenc", H264Encoder::X264},
      {"openh264", H264Encoder::OpenH264},
      {"VideoToolbox", H264Encoder::VideoToolbox},
      {"", H264Encoder::X264},
      {"x264", H264Encoder::X264},
      {"\xff", H264Encoder::X264},
      {"\u00A0nvenc\u3000", H264Encoder::Nvenc},
  };
  for (const auto& c : cases) {
    // A null value stands for an unset variable, which has to be removed or the previous case's
    // value would still be read.
    if (c.value)
      ::setenv("QUARN_VIDEO_ENCODER", c.value, 1);
    else
      ::unsetenv("QUARN_VIDEO_ENCODER");
    EXPECT_EQ(h264_encoder_from_env(), c.expected) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("QUARN_VIDEO_ENCODER");
  EXPECT_EQ(h264_encoder_ffmpeg_name(H264Encoder::VideoToolbox), "h264_videotoolbox");
}

TEST(ExportRules, LegacyPresetsAndGifKeys) {
  EXPECT_EQ(h264_preset_parse_loose(" Medium "), core::H264Preset::Medium);
  EXPECT_EQ(h264_preset_parse_loose("ULTRAFAST"), core::H264Preset::Ultrafast);
  EXPECT_EQ(h264_preset_parse_loose("placebo"), std::nullopt);
  EXPECT_EQ(h264_preset_parse_loose(""), std::nullopt);
  EXPECT_EQ(gif_field_from_key("fps"), ExportSettingsGifField::Fps);
  EXPECT_EQ(gif_field_from_key("looping"), ExportSettingsGifField::Looping);
  EXPECT_EQ(gif_field_from_key("quality"), ExportSettingsGifField::Quality);
  // Keys must match whole: a mere beginning of "looping" is refused.
  EXPECT_EQ(gif_field_from_key("loop"), std::nullopt);
}
