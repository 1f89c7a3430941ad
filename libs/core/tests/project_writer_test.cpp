/*
 * Checks the JSON text that projects and their records are written as, from a whole fixture
 * compared with a stored file down to the presence of single keys. Records are written into a
 * json::Writer whose text is then moved out with take(), so each record here gets a writer of its
 * own. Key order, indentation and the choice between null and a missing key are all part of what
 * is compared.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "quarn/core/document/project.hpp"
#include "quarn/core/json/reader.hpp"
#include "support/project_fixture.hpp"
#include "support/project_text.hpp"

using namespace quarn::core;

using fixtures::read_file;

TEST(ProjectWriter, FixtureMatchesCheckedInFile) {
  const std::string text = fixtures::project_fixture().to_json();
  const std::string path = std::string(QUARN_TEST_DATA_DIR) + "/project_fixture.quarn";
  const std::string expected = read_file(path);
  // The new text is saved in binary mode, so it can be compared with the checked-in file, or
  // copied over it, without changed line ends.
  if (expected != text) {
    std::ofstream(std::string(QUARN_BINARY_DIR) + "/project_fixture.actual.quarn", std::ios::binary) << text;
  }
  // Testing the comparison itself keeps two whole documents out of the failure message; EXPECT_EQ
  // would print both.
  EXPECT_TRUE(text == expected)
      << "differs; the actual output is written beside the build as project_fixture.actual.quarn";
}

TEST(ProjectWriter, NewProjectShape) {
  const std::string text = Project::create().to_json();
  EXPECT_NE(text.find("\"media_bin\": {\n    \"items\": {}\n  }"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"overlays\""), std::string::npos);
  EXPECT_NE(text.find("\"master_effects\": [\n        {\n          \"id\": \"master-limiter\""), std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');
  // The text opens with a brace, a newline and two spaces, so the first key starts at offset 4.
  // The limit of 20 keeps rfind from matching a later key.
  EXPECT_EQ(text.rfind("\"schema_version\": 1,", 20), 4u);
}

TEST(ProjectWriter, OptionalKeysFollowTheirOwnRule) {
  json::Writer w;
  MediaItem item;
  item.id = "m";
  item.file_path = "a.wav";
  item.to_json(w);
  // A plain file item has exactly five keys.
  EXPECT_EQ(
      std::move(w).take(),
      "{\n  \"id\": \"m\",\n  \"file_path\": \"a.wav\",\n  \"duration\": {\n    \"num\": 0,\n    \"den\": 1\n  },\n"
      "  \"has_video\": false,\n  \"has_audio\": false\n}");

  json::Writer t;
  Title title;
  title.to_json(t);
  // A default title leaves font_path out, while the default overlay below writes it as null.
  EXPECT_EQ(std::move(t).take().find("font_path"), std::string::npos);

  json::Writer o;
  TextOverlay overlay;
  overlay.to_json(o);
  EXPECT_NE(std::move(o).take().find("\"font_path\": null"), std::string::npos);

  // Art without a tint writes null: a missing key would read back as opaque white.
  json::Writer a;
  const ArtRef untinted{"star", Anchor::Center, std::nullopt};
  untinted.to_json(a);
  const std::string art_text = std::move(a).take();
  EXPECT_EQ(art_text, "{\n  \"id\": \"star\",\n  \"anchor\": \"Center\",\n  \"tint\": null\n}");
  const auto back = ArtRef::from_json_value(*json::parse_value_tree(art_text));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, untinted);
}

TEST(ProjectWriter, GeneratedClipStoresItsLengthInSrcOut) {
  Title title;
  title.text = "Hi";
  const Clip c = Clip::generated("t-1", TitleContent{title, Time::create(5, 2)}, Time::create(1, 1));
  const ClipWire w = ClipWire::from_clip(c);
  EXPECT_EQ(w.source_id, "");
  EXPECT_EQ(w.src_in, Time::create(0, 1));
  EXPECT_EQ(w.src_out, Time::create(5, 2));
  EXPECT_EQ(w.speed, 1.0f);
  EXPECT_TRUE(w.preserve_pitch);
  EXPECT_FALSE(w.freeze_frame);
  ASSERT_TRUE(w.title);
  EXPECT_FALSE(w.art);
  json::Writer out;
  w.to_json(out);
  const std::string text = std::move(out).take();
  // If link_id were missing, find would give npos, the largest value, and the comparison would
  // fail as well.
  EXPECT_LT(text.find("\"link_id\": null"), text.find("\"title\""));
  EXPECT_EQ(text.find("fill_mode"), std::string::npos);
}

TEST(ProjectWriter, NonFiniteFloatsStayReadable) {
  Project p = Project::create();
  Track t;
  t.id = "t1";
  // JSON has no NaN. The gain is written as 0.0 because a null would not read back as a number.
  t.gain = std::nanf("");
  p.sequences.front().tracks.push_back(t);
  const std::string text = p.to_json();
  EXPECT_NE(text.find("\"gain\": 0.0"), std::string::npos);
  EXPECT_EQ(text.find("null,\n          \"clips\""), std::string::npos);
}
