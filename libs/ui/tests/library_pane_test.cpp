// The Library pane on the editor model through the headless harness: the art tiles
// rasterised once, an art clip and a sound added at the playhead as one step each,
// and the failures that leave the document alone.
#include "quarn/ui/panes/library/library_pane.hpp"

#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

using core::Time;

// The tests share one app, so SetUp gives each an empty project, no selection and the Art page.
// The playhead at 10 s is where clips are expected to land, and the status line is cleared so that
// a message checked later comes from the test itself.
class LibraryPane : public testing::EditorSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    app().edit.history = core::UndoHistory::create(core::Project::create());
    app().edit.active_sequence = 0;
    set_selection(app().edit, app().document, {});
    app().view.library_page = LibraryPage::Art;
    app().edit.playhead = Time{10, 1};
    app().edit.status_line.clear();
    resync_audio(app());
  }
  static Editor& app() { return *app_; }
  static std::size_t depth() { return app().edit.history.undo_depth(); }
  // Collects the clips of every track in the first sequence, so a test need not know which track
  // was chosen. The pointers lead into the current project: use them before the next edit.
  static std::vector<const core::Clip*> clips() {
    std::vector<const core::Clip*> out;
    for (const core::Track& t : app().project().sequences[0].tracks)
      for (const core::Clip& c : t.clips) out.push_back(&c);
    return out;
  }
};

// The upload callback and the UI callback both hold `this`, so an object must stay where it was
// built. The harness is declared last and so is destroyed first, before the tiles its UI draws.
struct LibraryPaneUi {
  // No GPU here: the uploads are counted and make empty textures.
  std::vector<std::string> uploads;
  ArtTileTextures tiles{[this](const gpu::RgbaBitmap& bitmap, std::string_view label) {
    // The longer side is 96 pixels whatever the shape of the art, and each pixel takes 4 bytes: a
    // square tile has 96 × 96 × 4 = 36,864.
    EXPECT_EQ(std::max(bitmap.width, bitmap.height), 96u);
    EXPECT_EQ(bitmap.pixels.size(), std::size_t{bitmap.width} * bitmap.height * 4);
    uploads.emplace_back(label);
    return std::expected<gpu::ImageTexture, gpu::Error>(gpu::ImageTexture{});
  }};
  testing::Harness harness{{.display = {460.0f, 1400.0f}}};
  explicit LibraryPaneUi(Editor& app) {
    harness.set_ui([&app, this] { library_pane_ui(app, tiles); });
    // The pane is drawn before the constructor returns, so the tile counts can be checked at once
    // and the page must be chosen before the object is made.
    harness.frames(2);
  }
};

TEST_F(LibraryPane, TilesAreRasterisedOnceAndStarAddsAFiveSecondClip) {
  LibraryPaneUi pane(app());
  EXPECT_EQ(pane.tiles.rasterised(), 17u);
  ASSERT_EQ(pane.uploads.size(), 17u);
  EXPECT_EQ(pane.uploads[0], "art_art-square-9f3q");
  pane.harness.click("Sounds");
  pane.harness.frames(2);
  EXPECT_NE(pane.harness.items().find("Click 1"), nullptr);
  pane.harness.frames(30);
  pane.harness.click("Art");
  pane.harness.frames(2);
  // The count was 17 before the visit to the Sounds page, so a rise here would mean that tiles are
  // made again on each return.
  EXPECT_EQ(pane.tiles.rasterised(), 17u) << "switching back draws from the table";

  const std::size_t steps = depth();
  ASSERT_NE(pane.harness.items().find("Star"), nullptr);
  EXPECT_EQ(pane.harness.items().find("Star")->hover_text, "Star");
  pane.harness.frames(30);
  pane.harness.click("Star");
  pane.harness.frames(1);
  ASSERT_EQ(clips().size(), 1u);
  const core::Clip& clip = *clips()[0];
  // rfind limited to position 0 tests for a prefix; the rest of the id is not fixed.
  EXPECT_EQ(clip.id.rfind("art-", 0), 0u) << clip.id;
  EXPECT_EQ(clip.timeline_start, (Time{10, 1}));
  EXPECT_EQ(clip.timeline_end(), (Time{15, 1}));
  const auto& art = std::get<core::ArtContent>(clip.content).art;
  EXPECT_EQ(art.id, "art-star-p3jd");
  EXPECT_EQ(art.tint, (core::Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(app().edit.selection, (std::set<std::string>{clip.id}));
  EXPECT_EQ(app().edit.status_line, "Added 'Star' at the playhead");
  EXPECT_EQ(depth(), steps + 1);
  // One undo must take the clip away completely, which shows that adding it was a single step.
  ASSERT_TRUE(undo(app().edit));
  EXPECT_TRUE(clips().empty());
}

TEST_F(LibraryPane, ArtGoesOnTheActiveTrackWhenItIsFree) {
  // Two lanes; the canvas made the second video track the active one.
  commit_sequence_edit(app().edit, [](core::Sequence& s) {
    while (core::lane_count(s) < 2) (void)core::append_lane(s);
  });
  const auto& tracks = app().project().sequences[0].tracks;
  std::vector<std::size_t> video;
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].kind == core::TrackKind::Video) video.push_back(i);
  ASSERT_EQ(video.size(), 2u);
  // Tracks are indexed across both kinds, so the video ones are picked out first. Making the
  // second one active shows that the active track is preferred to the first free one.
  app().document.active_track_id = tracks[video[1]].id;
  add_art_clip(app().edit, app().document, "art-circle-6kbz", Time{5, 1});
  ASSERT_EQ(app().project().sequences[0].tracks[video[1]].clips.size(), 1u);
  // Occupied now: the next goes elsewhere.
  add_art_clip(app().edit, app().document, "art-ring-x8vm", Time{5, 1});
  EXPECT_EQ(app().project().sequences[0].tracks[video[1]].clips.size(), 1u);
  // The playhead and the time are the same in both calls, so the ring would overlap the circle.
  // The active track still has one clip and the total is two, so the ring is on another track.
  EXPECT_EQ(clips().size(), 2u);
}

TEST_F(LibraryPane, SoundsKeepTheSelectionAndReuseTheirMediaId) {
  // This id belongs to no clip. Adding art selects the new clip, while adding a sound must leave
  // even this selection as it was.
  app().edit.selection = {"something"};
  app().view.library_page = LibraryPage::Sounds;
  LibraryPaneUi pane(app());
  ASSERT_NE(pane.harness.items().find("Click 1"), nullptr);
  EXPECT_EQ(pane.harness.items().find("Click 1")->hover_text, "Add at the playhead");
  const std::size_t steps = depth();
  pane.harness.click("Click 1");
  pane.harness.frames(1);
  pane.harness.frames(30);
  pane.harness.click("Click 1");
  pane.harness.frames(1);
  EXPECT_EQ(depth(), steps + 2);
  EXPECT_EQ(app().edit.status_line, "Added 'Click 1' at the playhead");
  EXPECT_EQ(app().edit.selection, (std::set<std::string>{"something"}));
  // The media id is the asset id with "builtin-" in front, so the second click finds the item made
  // by the first: two clips, two undo steps, one media item.
  const core::MediaItem* item = app().project().media_bin.get("builtin-sfx-click-2v8x");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->origin.builtin_asset_id, "sfx-click-2v8x");
  EXPECT_TRUE(item->file_path.empty());
  EXPECT_FALSE(item->has_video);
  EXPECT_GT(item->duration, Time::ZERO);
  EXPECT_EQ(app().project().media_bin.items.size(), 1u);
  std::size_t placed = 0;
  // Adds 1 for each clip that has media and uses this item; media() is tested first because it can
  // be null.
  for (const core::Clip* c : clips()) placed += c->media() && c->media()->source_id == item->id;
  EXPECT_EQ(placed, 2u);
}

TEST_F(LibraryPane, FailuresLeaveTheDocumentAlone) {
  const std::size_t steps = depth();
  add_art_clip(app().edit, app().document, "art-gone-0000", Time{5, 1});
  EXPECT_EQ(app().edit.status_line, "Art 'art-gone-0000' is not in this build");
  add_sound_clip(app(), "sfx-gone-0000");
  EXPECT_EQ(app().edit.status_line, "Sound effect 'sfx-gone-0000' is not in this build");

  static const std::byte corrupt[] = {std::byte{'f'}, std::byte{'L'}, std::byte{'a'}, std::byte{'C'},
                                      std::byte{0},   std::byte{1},   std::byte{2},   std::byte{3}};
  // The data starts with the FLAC marker but only four bytes follow, so the sound is found and
  // then fails to load. The failure must come before any media item, clip or undo step is made.
  add_sound_clip(app(), ingest::PackagedSound{"sfx-corrupt-0000", "Corrupt", "Clicks", corrupt});
  EXPECT_EQ(app().edit.status_line.rfind("Could not load 'Corrupt'", 0), 0u) << app().edit.status_line;
  EXPECT_EQ(depth(), steps);
  EXPECT_TRUE(app().project().media_bin.items.empty());
  EXPECT_TRUE(clips().empty());
}

}  // namespace
}  // namespace quarn::ui
