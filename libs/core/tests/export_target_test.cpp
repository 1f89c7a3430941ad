/*
 * Checks how export targets turn into JSON and back, and which codecs, crf ranges and defaults
 * belong to which container. Most tests send a literal text through the tree helper into
 * from_json_value, then compare either the value read or the exact refusal message. The round trip
 * test starts from values instead, writes them with pretty and reads that text back. The last test
 * leaves JSON aside and checks the plain rule functions.
 */
#include "quarn/core/document/export_target.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records_test_support.hpp"

namespace quarn::core {
namespace {

using testing::message_of;
using testing::pretty;
using testing::tree;

// Hands back the expected as it is, so that accepting tests can dereference it and refusal tests
// can pass it to message_of.
std::expected<ExportSettings, json::ReadError> settings(std::string_view text) {
  return ExportSettings::from_json_value(tree(text));
}

// Compares whole texts, so the key order, the two-space indent and the lower-case names are all
// fixed. A reordered field would fail here even though it still reads back.
TEST(ExportTargetJson, DefaultTargetIsWrittenInKeyOrder) {
  EXPECT_EQ(pretty(ExportTarget::create_default()),
            "{\n  \"container\": \"mp4\",\n  \"settings\": {\n    \"codec\": \"h264\",\n    \"crf\": 23,\n"
            "    \"preset\": \"faster\"\n  }\n}");
  // An unset fps is written as null, not left out, so the four keys of a gif are there whatever
  // their values.
  ExportTarget gif{Container::Gif, ExportSettings{ExportSettings::Gif{std::nullopt, GifQuality::Fast, false}}};
  EXPECT_EQ(pretty(gif.settings),
            "{\n  \"codec\": \"gif\",\n  \"fps\": null,\n  \"quality\": \"fast\",\n  \"looping\": false\n}");
}

TEST(ExportTargetJson, EveryVariantRoundTripsInObjectAndArrayForm) {
  // Together these values use each of the five containers and each of the four codecs, with gif
  // both with and without an fps. A new container or codec needs an entry here.
  const std::vector<ExportTarget> targets = {
      ExportTarget::create_default(),
      {Container::Webm, ExportSettings{ExportSettings::Vp9{40, H264Preset::Slow}}},
      {Container::Mov, ExportSettings{ExportSettings::ProRes422{}}},
      {Container::Mkv, ExportSettings{ExportSettings::H264{14, H264Preset::Ultrafast}}},
      {Container::Gif, ExportSettings{ExportSettings::Gif{12, GifQuality::Fast, false}}},
      {Container::Gif, ExportSettings{ExportSettings::Gif{std::nullopt, GifQuality::Adaptive, true}}},
  };
  for (const ExportTarget& target : targets) {
    const std::string text = pretty(target);
    auto back = ExportTarget::from_json_value(tree(text));
    // The test stops here on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(*back, target) << text;
  }
  // In array form the place of an element decides its field: container first, then settings. The
  // settings array opens with the codec tag, followed by the codec's fields in order, so 20 is the
  // crf and medium the preset.
  auto arr = ExportTarget::from_json_value(tree(R"(["mov", ["h264", 20, "medium"]])"));
  ASSERT_TRUE(arr) << arr.error().message();
  EXPECT_EQ(*arr, (ExportTarget{Container::Mov, ExportSettings{ExportSettings::H264{20, H264Preset::Medium}}}));
  // Without keys, an unset fps needs an explicit null to hold its place. If it were dropped, the
  // quality would be read as fps, which the Refusals test shows with `["gif", "adaptive", false]`.
  auto gif = ExportTarget::from_json_value(tree(R"(["gif", ["gif", null, "adaptive", false]])"));
  ASSERT_TRUE(gif) << gif.error().message();
  // The inner parentheses keep the macro from taking the commas between the braces as argument
  // separators.
  EXPECT_EQ(gif->settings, ExportSettings{(ExportSettings::Gif{std::nullopt, GifQuality::Adaptive, false})});
}

TEST(ExportTargetJson, TagMayStandAnywhere) {
  EXPECT_EQ(*settings(R"({"codec": "h264", "crf": 23, "preset": "medium"})"),
            *settings(R"({"preset": "medium", "crf": 23, "codec": "h264"})"));
  // Reading keeps stored values: no range check, and stray keys are passed over.
  EXPECT_EQ(*settings(R"({"codec": "h264", "crf": 99, "preset": "fast"})"),
            ExportSettings{(ExportSettings::H264{99, H264Preset::Fast})});
  // ProRes422 has no fields, so even a crf, which means something for other codecs, counts as a
  // stray key here.
  EXPECT_EQ(*settings(R"({"codec": "pro-res422", "crf": 23})"), ExportSettings{ExportSettings::ProRes422{}});
  EXPECT_EQ(*settings(R"({"codec": "vp9", "crf": 31, "preset": "slow", "fps": 30})"),
            ExportSettings{(ExportSettings::Vp9{31, H264Preset::Slow})});
  // A missing fps reads as unset, the one gif field that may be absent. Leaving out the quality is
  // refused, as the Refusals test shows.
  EXPECT_EQ(settings(R"({"codec": "gif", "quality": "fast", "looping": true})")->codec,
            (ExportSettings{ExportSettings::Gif{std::nullopt, GifQuality::Fast, true}}.codec));
  EXPECT_EQ(std::get<ExportSettings::Gif>(
                settings(R"({"codec": "gif", "fps": 15, "quality": "fast", "looping": true})")->codec)
                .fps,
            15u);
  // A preset may also be a one-key object holding null (or, as buffered content, {}).
  EXPECT_EQ(*settings(R"({"codec": "h264", "crf": 1, "preset": {"slow": null}})"),
            ExportSettings{(ExportSettings::H264{1, H264Preset::Slow})});
  EXPECT_EQ(*settings(R"({"codec": "h264", "crf": 1, "preset": {"slow": {}}})"),
            ExportSettings{(ExportSettings::H264{1, H264Preset::Slow})});
  // A key written twice in a project file counts once, with its later value.
  EXPECT_EQ(*settings(R"({"codec": "vp9", "codec": "h264", "crf": 2, "preset": "fast"})"),
            ExportSettings{(ExportSettings::H264{2, H264Preset::Fast})});
}

TEST(ExportTargetJson, ContainerForms) {
  EXPECT_EQ(ExportTarget::from_json_value(tree(R"({"container": {"mov": null}, "settings": {"codec": "pro-res422"}})"))
                ->container,
            Container::Mov);
  // container_from_json_value takes a parsed value and so also has to deal with the object form,
  // while container_from_key takes the bare name.
  EXPECT_EQ(container_from_json_value(tree(R"("mkv")")), Container::Mkv);
  EXPECT_EQ(container_from_key("webm"), Container::Webm);
  // Names are matched with their case, so `Fast` is unknown although `fast` is listed. The message
  // words a long list with "one of" and a list of two with "or".
  EXPECT_EQ(message_of(h264_preset_from_key("Fast")),
            "unknown variant `Fast`, expected one of `ultrafast`, `veryfast`, `faster`, `fast`, `medium`, `slow`");
  EXPECT_EQ(message_of(gif_quality_from_key("slow")), "unknown variant `slow`, expected `adaptive` or `fast`");
}

TEST(ExportTargetJson, Refusals) {
  // The message is compared in full, so a change of wording in the reader has to be repeated here.
  struct Case {
    const char* text;
    const char* message;
  };
  // Several entries show which fault is named when more than one is present: a missing codec comes
  // before the other fields, and crf before preset. 4294967296 is one more than a u32 holds, and
  // 23.0 is refused although it is whole. In array form the lengths leave out the tag, so
  // `["h264", 23]` has length 1 and `["h264", 23, "fast", 1]` has length 3.
  const std::vector<Case> cases = {
      {R"({"codec": "H264", "crf": 23, "preset": "fast"})",
       "unknown variant `H264`, expected one of `h264`, `vp9`, `pro-res422`, `gif`"},
      {R"({"codec": 1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({})", "missing field `codec`"},
      {R"({"crf": 23})", "missing field `codec`"},
      {R"([])", "missing field `codec`"},
      {R"({"codec": "h264"})", "missing field `crf`"},
      {R"({"codec": "h264", "crf": 23})", "missing field `preset`"},
      {R"({"codec": "gif", "looping": true})", "missing field `quality`"},
      {R"({"codec": "h264", "crf": -1, "preset": "fast"})", "invalid value: integer `-1`, expected u32"},
      {R"({"codec": "h264", "crf": 4294967296, "preset": "fast"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"codec": "h264", "crf": 23.0, "preset": "fast"})", "invalid type: floating point `23.0`, expected u32"},
      {R"({"codec": "h264", "crf": 1.5, "preset": "fast"})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"codec": "h264", "crf": 23, "preset": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"codec": "h264", "crf": 23, "preset": "FAST"})",
       "unknown variant `FAST`, expected one of `ultrafast`, `veryfast`, `faster`, `fast`, `medium`, `slow`"},
      {R"({"codec": "h264", "crf": 23, "preset": {"fast": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"codec": "gif", "quality": "fast", "looping": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"codec": "gif", "quality": "best", "looping": true})",
       "unknown variant `best`, expected `adaptive` or `fast`"},
      {R"("h264")", "invalid type: string \"h264\", expected internally tagged enum ExportSettings"},
      {R"(null)", "invalid type: null, expected internally tagged enum ExportSettings"},
      {R"(["h264", 23])", "invalid length 1, expected struct variant ExportSettings::H264 with 2 elements"},
      {R"(["h264", 23, "fast", 1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["gif", "adaptive", false])", "invalid type: string \"adaptive\", expected u32"},
      {R"(["gif", null, "adaptive"])", "invalid length 2, expected struct variant ExportSettings::Gif with 3 elements"},
      {R"(["pro-res422", 1])", "invalid length 1, expected 0 elements in sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(settings(c.text)), c.message) << c.text;

  // The outer array has no tag, so its length counts each element: `["mov"]` is 1 of 2. The object
  // form of a container must have exactly one key, and two known names together are refused.
  const std::vector<Case> targets = {
      {R"({"container": "MP4", "settings": {"codec": "h264", "crf": 23, "preset": "fast"}})",
       "unknown variant `MP4`, expected one of `mp4`, `webm`, `gif`, `mov`, `mkv`"},
      {R"({"container": {"mov": null, "mp4": null}, "settings": {"codec": "pro-res422"}})",
       "invalid value: map, expected map with a single key"},
      {R"({"container": 4, "settings": {"codec": "pro-res422"}})", "invalid type: integer `4`, expected string or map"},
      {R"({"settings": {"codec": "pro-res422"}})", "missing field `container`"},
      {R"({"container": "mov"})", "missing field `settings`"},
      {R"(["mov"])", "invalid length 1, expected struct ExportTarget with 2 elements"},
      {R"(["mov", ["pro-res422"], 3])", "invalid length 3, expected fewer elements in array"},
      {R"(7)", "invalid type: integer `7`, expected struct ExportTarget"},
  };
  for (const Case& c : targets) EXPECT_EQ(message_of(ExportTarget::from_json_value(tree(c.text))), c.message) << c.text;
}

TEST(ExportTargetRules, CodecsPerContainerAndCrfRanges) {
  EXPECT_EQ(default_codec(Container::Mp4), ExportCodec::H264);
  EXPECT_EQ(default_codec(Container::Webm), ExportCodec::Vp9);
  EXPECT_EQ(default_codec(Container::Gif), ExportCodec::Gif);
  EXPECT_EQ(default_codec(Container::Mov), ExportCodec::ProRes422);
  EXPECT_EQ(default_codec(Container::Mkv), ExportCodec::H264);
  // Mov takes H264 although its default is ProRes422, so codec_allowed must accept more than the
  // default codec.
  EXPECT_TRUE(codec_allowed(Container::Mov, ExportCodec::H264));
  EXPECT_FALSE(codec_allowed(Container::Mp4, ExportCodec::Vp9));
  EXPECT_FALSE(codec_allowed(Container::Webm, ExportCodec::H264));
  // The pair holds the lowest and the highest crf. Reading does not apply it, so a crf of 99 from
  // a file can reach code that expects 14 to 32.
  EXPECT_EQ(crf_range(ExportCodec::H264), (std::pair<std::uint32_t, std::uint32_t>{14, 32}));
  EXPECT_EQ(crf_range(ExportCodec::Vp9), (std::pair<std::uint32_t, std::uint32_t>{15, 45}));
  // Gif has no crf, and the result is then empty instead of a pair of zeros.
  EXPECT_FALSE(crf_range(ExportCodec::Gif));
  EXPECT_EQ(ExportSettings::defaults_for(ExportCodec::Vp9),
            ExportSettings{(ExportSettings::Vp9{31, H264Preset::Faster})});
  // A fresh gif gets 15 frames per second, whereas a stored gif without the key keeps fps unset.
  // The two must not be merged into one default.
  EXPECT_EQ(ExportSettings::defaults_for(ExportCodec::Gif),
            ExportSettings{(ExportSettings::Gif{15, GifQuality::Adaptive, true})});
}

}  // namespace
}  // namespace quarn::core
