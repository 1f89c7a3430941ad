/*
 * Covers the round trip of a project through its file text: saves that stay byte-identical, media
 * paths relative to the project folder, and the schema version that decides whether migration
 * runs. project_file_text takes the target file's path because relative media paths are worked out
 * from its folder. The test that moves a project uses real files in a scratch folder; the others
 * work on text and made-up paths that need not exist.
 */
#include "quarn/core/document/project_load.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/core/settings/files.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "support/project_fixture.hpp"
#include "support/project_text.hpp"

using namespace quarn::core;
namespace fs = std::filesystem;

namespace {

using fixtures::load_message;
using fixtures::read_file;
using quarn::test::ScratchDir;

// A failed load is recorded without stopping the test, and an empty project is returned so that
// callers need not check; later expectations may then fail as well.
Project load_ok(std::string_view text) {
  auto p = Project::from_json_str(text);
  if (!p) {
    ADD_FAILURE() << p.error().message();
    return Project::create();
  }
  return std::move(*p);
}

// Gives project_file_text a folder to measure media paths from; these tests do not create it.
const fs::path kTarget = "/home/ada/projects/film/film.quarn";

}  // namespace

TEST(ProjectLoad, SavedLoadedSavedAgainIsByteIdentical) {
  Project fixture = fixtures::project_fixture();
  // The legacy overlay becomes a clip on load, so the first save already holds the
  // current form only without it; the full fixture is checked from the second save.
  Project current = fixture;
  current.sequences.front().overlays.clear();
  const std::string first = project_file_text(current, kTarget);
  const Project loaded = load_ok(first);
  EXPECT_EQ(project_file_text(loaded, kTarget), first);

  const std::string with_legacy = project_file_text(fixture, kTarget);
  const std::string second = project_file_text(load_ok(with_legacy), kTarget);
  // Compares the second save with the third: one load is enough to bring old content into its
  // final form.
  EXPECT_EQ(project_file_text(load_ok(second), kTarget), second);
  EXPECT_EQ(second.find("\"overlays\""), std::string::npos);
  EXPECT_NE(second.find("\"Legacy\""), std::string::npos);

  // Saving changed nothing in memory.
  EXPECT_EQ(fixture, fixtures::project_fixture());
}

TEST(ProjectLoad, SavedPathsAreRelativeToTheProjectFolder) {
  Project p = fixtures::project_fixture();
  MediaItem near;
  near.id = "near";
  near.file_path = "/home/ada/projects/media/a.mp4";
  p.media_bin.insert(near);
  const Project loaded = load_ok(project_file_text(p, kTarget));
  const MediaItem* n = loaded.media_bin.get("near");
  ASSERT_NE(n, nullptr);
  // From the film folder one step up reaches projects, and media/a.mp4 lies below that. The
  // original absolute path is kept beside the relative one.
  EXPECT_EQ(n->file_path, "../media/a.mp4");
  EXPECT_EQ(n->absolute_path, "/home/ada/projects/media/a.mp4");
  // Only the root in common: stays absolute, and the absolute form is recorded.
  const MediaItem* logo = loaded.media_bin.get("m2");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->file_path, "/pictures/logo.png");
  EXPECT_EQ(logo->absolute_path, "/pictures/logo.png");
  // Already relative, and built-in items: as they were.
  EXPECT_EQ(*loaded.media_bin.get("m1"), *p.media_bin.get("m1"));
  EXPECT_EQ(*loaded.media_bin.get("builtin-whoosh"), *p.media_bin.get("builtin-whoosh"));
}

TEST(ProjectLoad, MovedProjectFolderStillFindsItsMedia) {
  ScratchDir dir;
  const fs::path before = dir.path() / "before";
  fs::create_directories(before / "media");
  std::ofstream(before / "media" / "take 1.mp4") << "not really video";
  Project p = Project::create();
  MediaItem item;
  item.id = "take";
  // Absolute in memory; the save turns it into "media/take 1.mp4", the form that still holds after
  // the move.
  item.file_path = (before / "media" / "take 1.mp4").string();
  item.has_video = true;
  p.media_bin.insert(item);
  const fs::path file = before / "cut.quarn";
  ASSERT_TRUE(quarn::platform::write_file_atomically(file, project_file_text(p, file)).has_value());

  const fs::path after = dir.path() / "elsewhere" / "after";
  // Creates just the parent, because the rename itself puts the project folder at its new name.
  fs::create_directories(after.parent_path());
  // From here on the recorded absolute path leads nowhere, so only the relative one can find the
  // file.
  fs::rename(before, after);

  const Project loaded = load_ok(read_file(after / "cut.quarn"));
  const MediaItem* moved = loaded.media_bin.get("take");
  ASSERT_NE(moved, nullptr);
  // Takes the folder the project lies in now and returns candidate places; the one derived from
  // the relative path has to come first.
  const auto places = moved->resolve_path(after);
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(places.front(), after / "media" / "take 1.mp4");
  EXPECT_TRUE(fs::is_regular_file(places.front()));
  EXPECT_EQ(read_file(places.front()), "not really video");
}

TEST(ProjectLoad, RelativePathCases) {
  struct Case {
    const char* base;
    const char* target;
    std::optional<std::string> expected;
  };
  // nullopt means that no relative form exists: the paths share just the root, are equal, or one
  // of them is not absolute. The base is normalised first, so "/p/./q/.." counts as "/p".
  const Case cases[] = {
      {"/p", "/p/media/a.mp4", "media/a.mp4"},
      {"/Users/me/p", "/Users/me/Videos/a.mp4", "../Videos/a.mp4"},
      {"/home/p", "/video/a.mp4", std::nullopt},  // only the root in common
      {"/Media", "/media/a.mp4", std::nullopt},   // names compare with case
      {"/p/./q/..", "/p/a.mp4", "a.mp4"},
      {"/p/", "/p/a.mp4", "a.mp4"},
      {"/p", "/p", std::nullopt},
      {"p", "/p/a.mp4", std::nullopt},
      {"/p", "a.mp4", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = relative_path(c.base, c.target);
    EXPECT_EQ(r ? std::optional<std::string>(r->string()) : std::nullopt, c.expected) << c.base << " " << c.target;
  }
  EXPECT_EQ(normalize_lexically("/a/./b/../c"), fs::path("/a/c"));
  // x and the ".." after it cancel out, while the leading ".." has nothing before it to cancel and
  // stays.
  EXPECT_EQ(normalize_lexically("../x/.."), fs::path(".."));
  // A ".." directly below the root is kept, not folded into "/".
  EXPECT_EQ(normalize_lexically("/.."), fs::path("/.."));
}

TEST(ProjectLoad, SchemaVersionDecidesMigration) {
  const std::string body = R"("name": "N", "sequences": [])";
  // Version 0 forms: migrated, getting the bin and settings they lack.
  for (const std::string version : {"", R"("schema_version": 1.0,)", R"("schema_version": "1",)",
                                    R"("schema_version": -1,)", R"("schema_version": 0,)"}) {
    // 1.0, "1" and -1 are not read as version numbers and fall back to 0, like a missing version.
    // Had they counted as 1, the absent media_bin would be an error, as it is further down.
    const Project p = load_ok("{" + version + body + "}");
    EXPECT_EQ(p.schema_version, 1u) << version;
    EXPECT_TRUE(p.media_bin.items.empty());
    EXPECT_EQ(p.settings, ProjectSettings{});
  }
  // This text also lacks its sequences, yet the version is what gets reported: it is checked
  // before the fields are read.
  EXPECT_EQ(load_message(R"({"schema_version": 2, "name": "N"})"), "Unsupported schema version: found 2, current is 1");
  // 2^32 + 1 would be 1 in its low bits; a far newer file is refused, saturated.
  auto far = Project::from_json_str(R"({"schema_version": 4294967297, "name": "N", "media_bin": {"items": {}},
                                        "sequences": [], "settings": {}})");
  ASSERT_FALSE(far.has_value());
  // 4294967297 does not fit 32 bits and is clamped to the maximum, 4294967295, so it cannot wrap
  // round to the current version.
  EXPECT_EQ(far.error(), ProjectLoadError::unsupported_schema_version(4294967295u, 1u));
  EXPECT_EQ(far.error().debug(), "UnsupportedSchemaVersion { found: 4294967295, current: 1 }");
  // A version 1 file is read as it is: what it lacks is missing.
  EXPECT_EQ(load_message(R"({"schema_version": 1, "name": "N", "sequences": []})"),
            "JSON serialization error: missing field `media_bin`");
  // Without a version this text is migrated, but migration supplies no name, so the reader still
  // misses it.
  EXPECT_EQ(load_message(R"({"media_bin": {"items": {}}, "sequences": [], "settings": {}})"),
            "JSON serialization error: missing field `name`");
  EXPECT_EQ(load_message(R"("project")"),
            "JSON serialization error: invalid type: string \"project\", expected struct Project");
}

TEST(ProjectLoad, MigrationKeepsWhatTheOldTreeHas) {
  auto tree =
      json::parse_value_tree(R"({"name": "N", "settings": {"author": "Bo"}, "media_bin": {"items": {}, "x": 1}})");
  ASSERT_TRUE(tree.has_value());
  auto migrated = migrate_project(*tree, 0, 1);
  ASSERT_TRUE(migrated.has_value());
  auto expected = json::parse_value_tree(
      R"({"name": "N", "schema_version": 1, "settings": {"author": "Bo"}, "media_bin": {"items": {}, "x": 1}})");
  // The author and the unknown key x survive; settings and bin are filled in only where absent, so
  // schema_version is the one addition.
  EXPECT_EQ(*migrated, *expected);
  // Other roots pass through.
  EXPECT_EQ(*migrate_project(json::Value::string("s"), 0, 1), json::Value::string("s"));
  // There is no step leading from version 1, and the call reports that instead of handing the tree
  // back unchanged. Introducing a version 2 means adding the step and changing this expectation.
  auto none = migrate_project(*tree, 1, 2);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "Schema migration error: No migration defined from schema version 1");
  EXPECT_EQ(none.error().debug(), "Migration(\"No migration defined from schema version 1\")");
}
