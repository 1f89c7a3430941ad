// Caption style presets: the built-in three, the merged list, and caption-styles.json.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/captions/presets.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::core {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so comparisons with expected text aren't upset
// by newline translation on Windows. A file that can't be opened yields an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so a load
// on the next line already sees the full text.
void write_text(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Finds the files a save set aside, by name prefix alone. Directory order is unspecified, so
// callers rely on the count, or on the entry when there is exactly one.
std::vector<fs::path> kept_aside(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("caption-styles.json.invalid-")) out.push_back(e.path());
  return out;
}

// The default record in the file's form, as a preset named "Default".
constexpr std::string_view kDefaultFile = R"([
  {
    "name": "Default",
    "settings": {
      "enabled": false,
      "layout": {
        "grouping": {
          "mode": "words",
          "per_page": 3
        },
        "gap_threshold": {
          "num": 3,
          "den": 5
        },
        "min_page": {
          "num": 3,
          "den": 10
        },
        "max_page": {
          "num": 5,
          "den": 2
        },
        "break_on_punctuation": true
      },
      "style": {
        "font_size_pct": 0.07,
        "fill": {
          "r": 255,
          "g": 255,
          "b": 255,
          "a": 255
        },
        "outline_px": 6.0,
        "outline_color": {
          "r": 0,
          "g": 0,
          "b": 0,
          "a": 255
        },
        "anchor": "BottomCenter",
        "y_position_pct": 0.22,
        "max_width_pct": 0.86,
        "tracking": 0.0,
        "emphasis": {
          "kind": "color_and_scale",
          "color": {
            "r": 255,
            "g": 214,
            "b": 10,
            "a": 255
          },
          "factor": 1.15
        }
      }
    }
  }
])";

// Pins the built-in presets by position as well as by value, since the merged list is checked
// against the same positions further down.
TEST(CaptionPresets, BuiltInValues) {
  const std::vector<NamedStyle> b = builtin_caption_presets();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].name, "Word pop");
  EXPECT_EQ(b[0].settings, CaptionSettings::default_enabled());
  EXPECT_TRUE(CaptionSettings::default_enabled().enabled);
  // Clearing the flag must give the plain default, so the two records may differ in nothing but
  // enabled.
  CaptionSettings off = CaptionSettings::default_enabled();
  off.enabled = false;
  EXPECT_EQ(off, CaptionSettings::create_default());

  const CaptionSettings& k = b[1].settings;
  EXPECT_EQ(b[1].name, "Karaoke");
  EXPECT_TRUE(k.enabled);
  EXPECT_EQ(k.layout.grouping, Grouping{Grouping::Words{6}});
  EXPECT_EQ(k.layout.gap_threshold, (Time{4, 5}));
  EXPECT_EQ(k.layout.min_page, (Time{7, 10}));
  EXPECT_EQ(k.layout.max_page, (Time{4, 1}));
  EXPECT_TRUE(k.layout.break_on_punctuation);
  EXPECT_EQ(k.style, CaptionStyle{}) << "the default style";

  const CaptionSettings& s = b[2].settings;
  EXPECT_EQ(b[2].name, "Subtitles");
  EXPECT_TRUE(s.enabled);
  // The extra parentheses are needed because the preprocessor doesn't treat braces as grouping:
  // the comma in {2, 37} would otherwise split the macro's arguments.
  EXPECT_EQ(s.layout.grouping, (Grouping{Grouping::Lines{2, 37}}));
  EXPECT_EQ(s.layout.gap_threshold, (Time{6, 5}));
  EXPECT_EQ(s.layout.min_page, (Time{1, 1}));
  EXPECT_EQ(s.layout.max_page, (Time{6, 1}));
  EXPECT_TRUE(s.layout.break_on_punctuation);
  EXPECT_EQ(s.style.font_path, std::nullopt);
  // Exact float comparison works here because the expected literal is a float too and so has the
  // same rounding. Without the f suffix, 0.045 would be a double and compare unequal.
  EXPECT_EQ(s.style.font_size_pct, 0.045f);
  EXPECT_EQ(s.style.fill, (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(s.style.outline_px, 3.0f);
  EXPECT_EQ(s.style.outline_color, (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(s.style.background, (CaptionBackground{Rgba8{0, 0, 0, 160}, 0.012f}));
  EXPECT_EQ(s.style.anchor, Anchor::BottomCenter);
  EXPECT_EQ(s.style.y_position_pct, 0.1f);
  EXPECT_EQ(s.style.max_width_pct, 0.74f);
  EXPECT_EQ(s.style.tracking, 0.0f);
  EXPECT_EQ(s.style.emphasis, Emphasis{Emphasis::None{}});
}

// Two values are equal when they hold the same alternative with equal fields. A NaN factor makes a
// value unequal even to its own copy, so presets holding NaN can't be compared with plain
// equality.
TEST(CaptionPresets, EmphasisEquality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Emphasis{Emphasis::Scale{1.15f}}, Emphasis{Emphasis::Scale{1.15f}});
  EXPECT_NE(Emphasis{Emphasis::Scale{1.15f}}, (Emphasis{Emphasis::ColorAndScale{Rgba8{255, 214, 10, 255}, 1.15f}}));
  EXPECT_NE(Emphasis{Emphasis::Scale{nan}}, Emphasis{Emphasis::Scale{nan}});
  EXPECT_NE((Emphasis{Emphasis::ColorAndScale{Rgba8{1, 2, 3, 4}, nan}}),
            (Emphasis{Emphasis::ColorAndScale{Rgba8{1, 2, 3, 4}, nan}}));
  // The colors differ in alpha only, which must be enough to tell them apart.
  EXPECT_NE((Emphasis{Emphasis::Color{Rgba8{1, 2, 3, 4}}}), (Emphasis{Emphasis::Color{Rgba8{1, 2, 3, 5}}}));
  EXPECT_EQ(Emphasis{Emphasis::None{}}, Emphasis{Emphasis::None{}});
}

TEST(CaptionPresets, FileFormRoundTrips) {
  test::ScratchDir dir("caption-presets");
  const fs::path file = dir / "caption-styles.json";
  ASSERT_TRUE(write_caption_presets(std::vector{NamedStyle{"Default", CaptionSettings::create_default()}}, file));
  // A byte-for-byte match fixes the key order, the two-space indent, the way numbers are written
  // and the lack of a newline after the closing bracket.
  EXPECT_EQ(read_text(file), kDefaultFile);

  std::vector<NamedStyle> all = builtin_caption_presets();
  NamedStyle full = all[2];
  // The quotes have to be escaped in the file and the last letter takes two bytes in UTF-8; both
  // must come back unchanged. The record starts as a copy of Subtitles, so with the font path
  // added it has both optional style keys.
  full.name = "Mine \"quoted\" \u00e9";
  full.settings.style.font_path = "/fonts/a b.ttf";
  full.settings.style.emphasis = Emphasis{Emphasis::Color{Rgba8{9, 8, 7, 6}}};
  all.push_back(full);
  ASSERT_TRUE(write_caption_presets(all, file));
  const std::string text = read_text(file);
  EXPECT_EQ(parse_caption_presets(text), all);
  // No font and no plate: neither key is written.
  const std::string first = text.substr(0, text.find("\"Karaoke\""));
  // The slice stops at the second preset's name because later records do hold these keys:
  // Subtitles has a background and the added preset has both.
  EXPECT_EQ(first.find("font_path"), std::string::npos);
  EXPECT_EQ(first.find("background"), std::string::npos);

  // An empty list is written as two characters, with no line break between the brackets, and
  // replaces the longer text already in the file.
  ASSERT_TRUE(write_caption_presets({}, file));
  EXPECT_EQ(read_text(file), "[]");
  EXPECT_TRUE(parse_caption_presets("[]").empty());
}

TEST(CaptionPresets, ReadingTheFile) {
  std::string style_keys(kDefaultFile);
  // Optional keys: absent or null read as none, 0.86 and 0.0.
  auto without = [&](std::string text, std::string_view line) {
    // The line passed in must include its indent, comma and newline, so that what remains is still
    // well-formed JSON.
    const auto at = text.find(line);
    // ASSERT_NE can't be used here, as it returns without a value and this lambda returns a
    // string.
    EXPECT_NE(at, std::string::npos) << line;
    return text.erase(at, line.size());
  };
  std::string optional =
      without(without(style_keys, "        \"max_width_pct\": 0.86,\n"), "        \"tracking\": 0.0,\n");
  // A replace of length zero inserts the two null keys in front of font_size_pct and removes
  // nothing.
  optional.replace(optional.find("\"font_size_pct\""), 0, "\"font_path\": null, \"background\": null, ");
  const auto read = parse_caption_presets(optional);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].settings, CaptionSettings::create_default());

  struct Case {
    std::string text;
    std::string message;
  };
  // The second case joins the text before "fill" to the text from "outline_px" on, which removes
  // the whole multi-line color object. In the last one, column 16 is the brace that closes the
  // empty settings, the point where a missing key can first be known.
  const Case cases[] = {
      {without(style_keys, "        \"outline_px\": 6.0,\n"), "missing field `outline_px`"},
      {style_keys.substr(0, style_keys.find("\"fill\"")) + style_keys.substr(style_keys.find("\"outline_px\"")),
       "missing field `fill`"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 2"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[{\"settings\": {}}]", "missing field `enabled` at line 1 column 16"},
  };
  for (const Case& c : cases) {
    auto r = read_caption_presets(c.text);
    ASSERT_FALSE(r) << c.text;
    // Only the start is compared, because the first two messages go on with a position in the long
    // text that the table doesn't spell out.
    EXPECT_TRUE(r.error().message().starts_with(c.message)) << r.error().message();
    // The same text through the other reader: parse_caption_presets gives an empty list where
    // read_caption_presets gives an error.
    EXPECT_TRUE(parse_caption_presets(c.text).empty());
  }
  // The byte 0xFF can't occur anywhere in UTF-8.
  EXPECT_TRUE(parse_caption_presets("[\"\xff\"]").empty()) << "not UTF-8";
}

// Follows one file through its states: missing, empty, good, unusable, and removed between load
// and save. Each step works on what the one before left in the directory, so the order of the
// blocks matters.
TEST(CaptionPresets, LoadAndSave) {
  test::ScratchDir dir("caption-presets");
  const fs::path file = dir / "caption-styles.json";
  // A missing file isn't an error. The returned handle already names the path a later save will
  // write, and there is nothing to keep aside.
  LoadedCaptionPresets none = load_caption_presets(dir.path());
  EXPECT_TRUE(none.presets.empty());
  EXPECT_EQ(none.file.path, file);
  EXPECT_FALSE(none.file.keep_aside);

  // A valid empty list must not be taken for an unusable file, though both load as no presets;
  // keep_aside is what tells them apart.
  write_text(file, "[]\n");
  EXPECT_TRUE(load_caption_presets(dir.path()).presets.empty());
  EXPECT_FALSE(load_caption_presets(dir.path()).file.keep_aside);

  const std::vector<NamedStyle> mine = {{"Mine", CaptionSettings::default_enabled()}};
  // Saves through the handle loaded before the file existed, so one handle stays usable while the
  // file comes into being.
  ASSERT_TRUE(save_caption_presets(none.file, mine));
  EXPECT_EQ(load_caption_presets(dir.path()).presets, mine);
  EXPECT_TRUE(kept_aside(dir.path()).empty());

  // One bad value: nothing loads, and the first save keeps the file aside instead of
  // replacing the user's presets unseen.
  std::string broken = read_text(file);
  // The text stays valid JSON, but the required key fill is now missing, which is enough to refuse
  // the whole list.
  broken.replace(broken.find("\"fill\""), 6, "\"fell\"");
  write_text(file, broken);
  LoadedCaptionPresets bad = load_caption_presets(dir.path());
  EXPECT_TRUE(bad.presets.empty());
  EXPECT_TRUE(bad.file.keep_aside);
  EXPECT_EQ(read_text(file), broken) << "loading changes nothing";
  ASSERT_TRUE(save_caption_presets(bad.file, mine));
  // The save clears the flag in the caller's handle. Were it left set, each later save would put
  // the user's good file aside as well.
  EXPECT_FALSE(bad.file.keep_aside);
  const auto kept = kept_aside(dir.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), broken);
  EXPECT_EQ(load_caption_presets(dir.path()).presets, mine);
  // With the flag cleared, this save overwrites in place, so the count of files kept aside stays
  // at one.
  ASSERT_TRUE(save_caption_presets(bad.file, {}));
  EXPECT_EQ(kept_aside(dir.path()).size(), 1u) << "only before the first save";

  // A second unusable file in the same second gets a name of its own.
  write_text(file, "{");
  LoadedCaptionPresets again = load_caption_presets(dir.path());
  ASSERT_TRUE(again.file.keep_aside);
  ASSERT_TRUE(save_caption_presets(again.file, mine));
  // The count goes from one to two. If the new name had clashed with the first and replaced it,
  // one of the user's files would be lost and the count would still be one.
  EXPECT_EQ(kept_aside(dir.path()).size(), 2u);

  // A file that went away before the save is no reason to fail it.
  write_text(file, "not json");
  // The load has to come before the removal, so that the handle describes a file which is gone by
  // the time of the save.
  LoadedCaptionPresets gone = load_caption_presets(dir.path());
  fs::remove(file);
  ASSERT_TRUE(save_caption_presets(gone.file, mine));
  EXPECT_EQ(load_caption_presets(dir.path()).presets, mine);
}

TEST(CaptionPresets, MergedListAndEdits) {
  CaptionSettings red = CaptionSettings::default_enabled();
  red.style.fill = Rgba8{255, 0, 0, 255};
  // Names match by exact case. The lower-case entry comes first on purpose, so a match that
  // ignored case would show up in the built-in's place.
  const std::vector<NamedStyle> user = {{"karaoke", red}, {"Karaoke", red}, {"Extra", red}};
  const std::vector<NamedStyle> list = caption_preset_list(user);
  // Three built-ins plus two user names that match none of them; the exact "Karaoke" takes over
  // slot 1 and adds no entry.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], builtin_caption_presets()[0]);
  EXPECT_EQ(list[1], (NamedStyle{"Karaoke", red})) << "replaced in place";
  EXPECT_EQ(list[2], builtin_caption_presets()[2]);
  EXPECT_EQ(list[3].name, "karaoke") << "another name in another case";
  EXPECT_EQ(list[4].name, "Extra");
  EXPECT_EQ(caption_preset_list({}), builtin_caption_presets());

  std::vector<NamedStyle> edited = user;
  // An existing name is overwritten where it stands, here index 2, and an unknown one goes to the
  // end, so three entries become four.
  upsert_named_style(edited, "Extra", CaptionSettings::create_default());
  upsert_named_style(edited, "New", red);
  ASSERT_EQ(edited.size(), 4u);
  EXPECT_EQ(edited[2], (NamedStyle{"Extra", CaptionSettings::create_default()}));
  EXPECT_EQ(edited[3].name, "New");
  // Pushed directly because an upsert would overwrite the existing "New"; the list now holds that
  // name twice.
  edited.push_back(NamedStyle{"New", red});
  // Removes the entries that have the given name and keeps the rest. Both copies of "New" go, so
  // five entries become three.
  retain_caption_presets(edited, "New");
  EXPECT_EQ(edited.size(), 3u);
  retain_caption_presets(edited, "absent");
  EXPECT_EQ(edited.size(), 3u);
}

}  // namespace
}  // namespace quarn::core
