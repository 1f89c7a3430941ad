// The small shared helpers as tables of cases, on real files for the folder listing.
#include "quarn/ui/app/small_helpers.hpp"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "quarn/testing/scratch_dir.hpp"

namespace quarn::ui {
namespace {

TEST(SmallHelpers, FileStemsReplaceThenTrim) {
  struct Case {
    std::string_view in, chars, stem;
  };
  for (const Case c : {Case{"..R\xC3\xA9sum\xC3\xA9..", "..R-sum-..", "R-sum"},
                       Case{"My Project: final/cut", "My Project- final-cut", "My Project- final-cut"},
                       Case{"a/b\\c:d", "a-b-c-d", "a-b-c-d"}, Case{"\xE6\x97\xA5\xE6\x9C\xAC", "--", ""},
                       Case{" .-_x_-. ", " .-_x_-. ", "_x_"}}) {
    const std::string chars = sanitize_name_chars(c.in);
    EXPECT_EQ(chars, c.chars) << c.in;
    EXPECT_EQ(sanitize_char_filter(chars), c.stem) << c.in;
  }
  EXPECT_EQ(sanitize_char_filter("\xC2\xA0x\xE3\x80\x80"), "x");  // U+00A0 and U+3000
  EXPECT_EQ(trim_end_char("1.5xx", 'x'), "1.5");
  EXPECT_EQ(trim_end_char("x1.5", 'x'), "x1.5");
  EXPECT_EQ(ascii_digits_only("25 GB"), "25");
  EXPECT_EQ(ascii_digits_only("1,000"), "1000");
  EXPECT_EQ(ascii_digits_only("-3"), "3");
}

TEST(SmallHelpers, EffectParamsNanNeverEqualNegativeZeroEqual) {
  using P = core::Animatable<core::EffectValue>;
  const auto f = [](float v) { return P::constant(core::EffectValue::make_float(v)); };
  core::EffectParams a{{"x", f(NAN)}};
  EXPECT_FALSE(effect_params_eq(a, a));  // the same map, sharing nothing but a NaN
  EXPECT_TRUE(effect_params_eq({{"x", f(-0.0f)}}, {{"x", f(0.0f)}}));
  EXPECT_FALSE(effect_params_eq({{"x", f(1.0f)}}, {{"x", f(1.0f)}, {"y", f(1.0f)}}));
  const P keyed = P::keyframed({{core::Time::ZERO, core::EffectValue::make_float(1.0f), core::Interpolation::Linear}});
  EXPECT_FALSE(effect_params_eq({{"x", f(1.0f)}}, {{"x", keyed}}));
  const P keyed_nan =
      P::keyframed({{core::Time::ZERO, core::EffectValue::make_float(NAN), core::Interpolation::Linear}});
  core::EffectParams k{{"x", keyed_nan}};
  const core::EffectParams copy = k;
  EXPECT_FALSE(effect_params_eq(k, copy));
  EXPECT_TRUE(effect_params_eq({{"x", keyed}}, {{"x", keyed}}));
}

TEST(SmallHelpers, FitToSequence) {
  const float kWide = 16.0f / 9.0f;
  struct Case {
    std::optional<MediaPixelSize> size;
    core::Rect crop;
    float sx, sy;
  };
  for (const Case& c : {Case{MediaPixelSize{640, 480}, {0, 0.125f, 1, 0.75f}, 4.0f / 3.0f, 4.0f / 3.0f},
                        Case{MediaPixelSize{1920, 1080}, {0, 0, 1, 1}, 1, 1}, Case{std::nullopt, {0, 0, 1, 1}, 1, 1}}) {
    std::unordered_map<std::string, MediaPixelSize> sizes;
    if (c.size) sizes["m1"] = *c.size;
    const core::Clip clip = core::Clip::create("c1", "m1", core::Time::ZERO, core::Time{1, 1}, core::Time::ZERO);
    const std::optional<ClipFit> fit = fit_clip_to_sequence(clip, sizes, kWide);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->clip_id, "c1");
    EXPECT_NEAR(fit->crop.x, c.crop.x, 1e-6);
    EXPECT_NEAR(fit->crop.y, c.crop.y, 1e-6);
    EXPECT_NEAR(fit->crop.width, c.crop.width, 1e-6);
    EXPECT_NEAR(fit->crop.height, c.crop.height, 1e-6);
    EXPECT_NEAR(fit->scale[0], c.sx, 1e-5);
    EXPECT_NEAR(fit->scale[1], c.sy, 1e-5);
    EXPECT_NEAR(fit->position[0], 0.0f, 1e-5);
    EXPECT_NEAR(fit->position[1], 0.0f, 1e-5);
  }
}

TEST(SmallHelpers, FolderListingSkipsLinksAndFolders) {
  test::ScratchDir dir;
  const auto root = dir.path();
  std::filesystem::create_directories(root / "sub");
  EXPECT_TRUE(list_files_with_mtime(root).empty());  // only a sub-folder
  std::ofstream(root / "a.json") << "{}";
  std::filesystem::create_symlink(root / "a.json", root / "link.json");
  const std::vector<FileStamp> files = list_files_with_mtime(root);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path.filename(), "a.json");
  EXPECT_GT(files[0].modified, 0u);
  EXPECT_TRUE(list_files_with_mtime(root / "missing").empty());
}

TEST(SmallHelpers, CancelFlagIsSharedAndStartsFalse) {
  const CancelFlag flag = new_cancel_flag();
  const CancelFlag job = flag;
  EXPECT_FALSE(job->load());
  flag->store(true);
  EXPECT_TRUE(job->load());
  EXPECT_FALSE(new_cancel_flag()->load());
}

TEST(SmallHelpers, ShortcutFilter) {
  const core::Keymap keymap = core::default_keymap();
  const core::ShortcutAction play = core::ShortcutAction::PlayPause;
  const core::ShortcutCategory own = core::category(play);
  EXPECT_TRUE(shortcut_matches_filter(own, "", play, keymap));
  EXPECT_TRUE(shortcut_matches_filter(own, "space", play, keymap));
  for (int c = 0; c < 5; ++c) {
    const auto other = static_cast<core::ShortcutCategory>(c);
    if (other != own) EXPECT_FALSE(shortcut_matches_filter(other, "", play, keymap));
  }
  EXPECT_FALSE(shortcut_matches_filter(own, "no such words", play, keymap));
}

}  // namespace
}  // namespace quarn::ui
