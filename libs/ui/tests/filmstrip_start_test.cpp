// How the application comes by a source's strip: an existing valid file is opened
// without a job, a broken one is deleted and rebuilt on a filmstrip thread whose
// result the frame's polling keeps, and clearing the cache drops the strips. A still
// of a project opened again, which no reload batch probes, gets its strip all the same.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/ingest/thumb_strip.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/project/cache_ops.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace fs = std::filesystem;
namespace ingest = quarn::ingest;
namespace test = quarn::test;
using namespace quarn::ui;

namespace {

class FilmstripStart : public ::testing::Test {
 protected:
  void SetUp() override {
    quarn::ui::testing::use_roots_under(dir.path());
    editor = Editor::create(std::nullopt);
    auto made = test::make_media({"-f", "lavfi", "-i", "color=c=red:size=200x100", "-frames:v", "1", still.string()});
    ASSERT_TRUE(made) << made.error().message();
  }

  // Polls as the frame does until no filmstrip thread is left.
  void collect() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!editor->jobs.filmstrips.empty() && std::chrono::steady_clock::now() < deadline) {
      poll_filmstrip_jobs(editor->jobs, editor->media);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(editor->jobs.filmstrips.empty()) << "the filmstrip thread did not end";
  }

  test::ScratchDir dir{"filmstrip-start"};
  fs::path still = dir / "red.png";
  std::unique_ptr<Editor> editor;
};

TEST_F(FilmstripStart, BrokenStripIsDeletedAndRebuiltThenKept) {
  const auto path = ingest::thumb_strip_path(still);
  ASSERT_TRUE(path);
  std::ofstream(*path) << "QUARTHMB but nothing after it";
  start_filmstrip(editor->jobs, editor->media, "m1", still, /*still=*/true);
  EXPECT_EQ(editor->jobs.filmstrips.size(), 1u);
  EXPECT_FALSE(editor->media.filmstrip_cache.contains("m1"));
  collect();
  const ingest::ThumbStrip* strip = editor->media.filmstrip_cache.strip("m1");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->width(), 216);
  EXPECT_EQ(strip->height(), 108);
  // Kept: a later result for the id starts nothing.
  start_filmstrip(editor->jobs, editor->media, "m1", still, true);
  EXPECT_TRUE(editor->jobs.filmstrips.empty());

  // A second id on the same file opens the finished strip without a thread.
  start_filmstrip(editor->jobs, editor->media, "m2", still, true);
  EXPECT_TRUE(editor->jobs.filmstrips.empty());
  EXPECT_TRUE(editor->media.filmstrip_cache.contains("m2"));

  clear_cache(*editor);
  EXPECT_FALSE(editor->media.filmstrip_cache.contains("m1"));
}

TEST_F(FilmstripStart, AStillOfAnOpenedProjectHasItsStripOpenedOrRebuiltWithoutAReload) {
  start_filmstrip(editor->jobs, editor->media, "m1", still, true);
  collect();
  const auto path = ingest::thumb_strip_path(still);
  ASSERT_TRUE(path && fs::exists(*path));
  quarn::core::MediaItem item;
  item.id = "m1";
  item.file_path = still.string();
  item.duration = quarn::core::Time::create(5, 1);
  item.has_video = true;
  item.kind = quarn::core::MediaKind::Still;
  quarn::core::Project project = quarn::core::Project::create();
  project.media_bin.insert(item);

  // A later run, whose strips are not open yet: the one in the cache is opened at
  // once, and once gone it is built again.
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "strip gone" : "strip kept");
    editor->media.filmstrip_cache = FilmstripCache{};
    if (gone) fs::remove(*path);
    EXPECT_TRUE(open_project_sources(*editor, project).empty());
    EXPECT_TRUE(editor->jobs.ingest.batches.empty()) << "a still has nothing to reload";
    EXPECT_EQ(editor->media.filmstrip_cache.contains("m1"), !gone);
    EXPECT_EQ(editor->jobs.filmstrips.size(), gone ? 1u : 0u);
    collect();
    EXPECT_NE(editor->media.filmstrip_cache.strip("m1"), nullptr);
  }
}

TEST_F(FilmstripStart, ASourceWithoutAKeyStartsNothing) {
  start_filmstrip(editor->jobs, editor->media, "gone", dir / "missing.mp4", false);
  EXPECT_TRUE(editor->jobs.filmstrips.empty());
  EXPECT_FALSE(editor->media.filmstrip_cache.contains("gone"));
}

}  // namespace
