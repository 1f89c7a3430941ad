// Letters beyond Latin-1 in the editor's own text, in the real program under Xvfb: a
// file named "Łódź.mp4" shows its name on its tile and its clip, and a title typed as
// "Łódź, Győr" reads so in the Text field, the Titles list and on the timeline. The
// driver's dump lists where a frame drew a font's replacement glyph, the one drawn for
// a letter the interface fonts lack.
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarn/testing/media.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

constexpr std::string_view kPlace = "\u0141\u00f3d\u017a";
constexpr std::string_view kTitle = "\u0141\u00f3d\u017a, Gy\u0151r";

// The replacement glyphs one step's frame drew.
std::vector<Rect> replacements(const json::Value& step) {
  std::vector<Rect> out;
  for (const json::Value& glyph : step.find("replacement_glyphs")->as_array()) {
    const auto r = glyph.as_array();
    out.push_back({static_cast<float>(r[0].number_as_f64()), static_cast<float>(r[1].number_as_f64()),
                   static_cast<float>(r[2].number_as_f64()), static_cast<float>(r[3].number_as_f64())});
  }
  return out;
}

// How many of `glyphs` lie inside `area`.
long inside(const std::vector<Rect>& glyphs, const Rect& area) {
  return std::count_if(glyphs.begin(), glyphs.end(), [&](const Rect& g) {
    return g.cx() >= area.x0 && g.cx() <= area.x1 && g.cy() >= area.y0 && g.cy() <= area.y1;
  });
}

// The first item whose label starts with `prefix`.
const json::Value* item_with_prefix(const json::Value& step, std::string_view prefix) {
  for (const json::Value& item : step.find("items")->as_array())
    if (item.find("label")->as_string().starts_with(prefix)) return &item;
  return nullptr;
}

class InterfaceLetters : public WindowedProgram {};

TEST_F(InterfaceLetters, ATitleAndAFileNameBeyondLatin1ReadAsWritten) {
  const fs::path video = sandbox.folder("media") / (std::string(kPlace) + ".mp4");
  auto made = quarn::test::make_media(
      {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-pix_fmt", "yuv420p", video.string()});
  ASSERT_TRUE(made.has_value()) << made.error().message();

  const auto run = run_script(
      script(imported() + open_tab("Titles", "Add title") + click_drawn("Add title") + click_drawn("title_text") +
             R"({"key": "A", "mods": ["ctrl"]}, {"type": ")" + std::string(kTitle) + R"("}, {"wait_item": ")" +
             std::string(kTitle) + R"("}, )" + std::string(kSettled)),
      out, {video.string()});
  ASSERT_EQ(run.code, 0) << run.text;
  const auto steps = run.steps();
  ASSERT_FALSE(steps.empty());
  const json::Value& last = steps.back();

  // What each place shows, and where.
  const json::Value* tile = item_with_prefix(last, "media-tile-");
  ASSERT_NE(tile, nullptr) << "no media tile";
  EXPECT_TRUE(tile->find("hover")->as_string().starts_with(kPlace)) << tile->find("hover")->as_string();
  const auto field = item_rect(last, "title_text");
  ASSERT_TRUE(field.has_value()) << "no Text field";
  const auto row = item_rect(last, kTitle);
  ASSERT_TRUE(row.has_value()) << "the Titles list has no row \"" << kTitle << "\"";
  const Rect timeline = rect_of(*last.find("state")->find("timeline"));
  const auto clips = dumped_clips(last);
  ASSERT_TRUE(std::any_of(clips.begin(), clips.end(), [](const DumpedClip& c) { return c.id.starts_with("title-"); }))
      << "no title on the timeline";

  const std::vector<Rect> glyphs = replacements(last);
  EXPECT_EQ(inside(glyphs, *field), 0) << "the Text field";
  EXPECT_EQ(inside(glyphs, *row), 0) << "the Titles list";
  EXPECT_EQ(inside(glyphs, timeline), 0) << "the clips' labels";
  EXPECT_EQ(inside(glyphs, rect_of(*tile)), 0) << "the media tile";
  EXPECT_TRUE(glyphs.empty()) << glyphs.size() << " replacement glyphs, the first at " << glyphs.front().x0 << ", "
                              << glyphs.front().y0;
}

}  // namespace
}  // namespace quarn_test
