// Every project the program saves opens again, and opens as the document it saved.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "quarn/core/document/project_load.hpp"
#include "support/project_fixture.hpp"
#include "support/random_edits.hpp"

namespace quarn::core {
namespace {

// The saved text reopened; a failure to open is reported and gives a new project.
Project reopened(const Project& saved) {
  auto p = Project::from_json_str(saved.to_json());
  if (!p) {
    ADD_FAILURE() << p.error().message();
    return Project::create();
  }
  return std::move(*p);
}

// One nanosecond short is enough: the editing code would trap on such a clip.
TEST(ProjectReopen, ClipStoredWithANegativeSourceSpanIsRefusedByName) {
  Project p = fixtures::project_fixture();
  Clip& c = p.sequences[0].tracks[0].clips.mut()[0];
  ASSERT_NE(c.media(), nullptr);
  c.media()->src_out = c.media()->src_in - Time::create(1, 1000000000);
  auto back = Project::from_json_str(p.to_json());
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message(), "JSON serialization error: invalid value: clip `" + c.id +
                                        "` has src_out before src_in, expected src_out >= src_in");
}

TEST(ProjectReopen, TextThatIsNotUtf8IsSavedWithReplacementCharacters) {
  Project p = Project::create();
  p.name = "caf\xE9";
  MediaItem item;
  item.id = "m1";
  item.file_path = "/home/ada/\xFF\xFEvid\xC3.mp4";
  p.media_bin.insert(item);
  p.sequences[0].markers.push_back(Marker{"mk", Time::ZERO, "cut \xE2\x82", "#fff", "ok \xE2\x82\xAC"});
  const Project back = reopened(p);
  EXPECT_EQ(back.name, "caf\uFFFD");
  ASSERT_NE(back.media_bin.get("m1"), nullptr);
  EXPECT_EQ(back.media_bin.get("m1")->file_path, "/home/ada/\uFFFD\uFFFDvid\uFFFD.mp4");
  EXPECT_EQ(back.sequences[0].markers[0].name, "cut \uFFFD");
  EXPECT_EQ(back.sequences[0].markers[0].comment, "ok \u20AC") << "valid text is kept as it is";
  // The written copy goes through the same writer.
  EXPECT_TRUE(Project::from_json_str(project_file_text(p, "/home/ada/film.quarn")).has_value());
}

TEST(ProjectReopen, ArrayRootCarriesTheCurrentVersion) {
  const std::string array_root = "[2,\"n\",[{}],[],[null,null]]";
  auto p = Project::from_json_str(array_root);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_EQ(p->schema_version, kCurrentSchemaVersion);
  const Project back = reopened(*p);
  EXPECT_EQ(back, *p);
}

TEST(ProjectReopen, MediaBinEntriesKeepTheirKeys) {
  const std::string text = R"({"schema_version": 1, "name": "n", "settings": {}, "sequences": [],
    "media_bin": {"items": {
      "a": {"id": "b", "file_path": "a.mp4", "duration": [1, 1], "has_video": true, "has_audio": false},
      "b": {"id": "b", "file_path": "b.mp4", "duration": [2, 1], "has_video": true, "has_audio": false}}}})";
  auto p = Project::from_json_str(text);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  ASSERT_EQ(p->media_bin.items.size(), 2u);
  const Project back = reopened(*p);
  ASSERT_EQ(back.media_bin.items.size(), 2u);
  ASSERT_NE(back.media_bin.get("a"), nullptr);
  EXPECT_EQ(back.media_bin.get("a")->file_path, "a.mp4");
  EXPECT_EQ(back.media_bin.get("a")->id, "b");
  EXPECT_EQ(back, *p);
}

// Cuts on the frames of 30000/1001 and speeds up to 8 put the source ends of the
// halves off the nanosecond grid the file keeps.
TEST(ProjectReopen, EveryDocumentOfARandomEditWalkReopensAsSaved) {
  fixtures::EditChoices choices;
  choices.split_time = [](std::mt19937& rng) { return FrameRate{30000, 1001}.frame_time(rng() % 600); };
  choices.speed_step = 1.6f;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    Project doc = fixtures::start_document();
    const int steps = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < steps; ++i) {
      doc = fixtures::random_edit(doc, rng, choices);
      auto back = Project::from_json_str(doc.to_json());
      ASSERT_TRUE(back.has_value()) << "seed " << seed << " step " << i << ": " << back.error().message();
      ASSERT_EQ(*back, doc) << "seed " << seed << " step " << i;
    }
  }
}

}  // namespace
}  // namespace quarn::core
