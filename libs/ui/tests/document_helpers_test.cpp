// The document lifecycle helpers on real records and real files.
#include "quarn/ui/app/document_helpers.hpp"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;

// Builds an item from just its id and paths. Without the third argument there is no absolute path
// to fall back on.
core::MediaItem file_item(std::string id, std::string file, std::optional<std::string> abs = std::nullopt) {
  core::MediaItem m;
  m.id = std::move(id);
  m.file_path = std::move(file);
  m.absolute_path = std::move(abs);
  return m;
}

TEST(DocumentHelpers, NewProjectDocumentIsEmpty) {
  const core::Project p = new_project_document("Untitled");
  EXPECT_EQ(p.schema_version, 1u);
  EXPECT_EQ(p.name, "Untitled");
  EXPECT_TRUE(p.sequences.empty());
  EXPECT_TRUE(p.media_bin.items.empty());
}

// For an item backed by a file, the path joined to the project folder is tried first and the
// stored absolute path second. The item ids name the situation each one stands for.
TEST(DocumentHelpers, RefreshMediaItemsTable) {
  const fs::path dir = fixtures::made_test_folder("ui-doc-refresh");
  fs::create_directories(dir / "project");
  // The streams are temporaries, so both files are closed and present before the refresh looks for
  // them. One byte is enough, as the refresh goes by presence and not by content.
  std::ofstream(dir / "project" / "here.mp4") << "x";
  std::ofstream(dir / "elsewhere.mp4") << "x";
  // The folder unmounted is never created, so this path cannot be found.
  const std::string gone = (dir / "unmounted" / "clip.mp4").string();

  core::MediaBin bin;
  // The file exists in the project folder while the old absolute path leads nowhere, so the joined
  // path must win.
  bin.insert(file_item("rel", "here.mp4", (dir / "old" / "here.mp4").string()));
  bin.insert(file_item("fallback", "moved.mp4", (dir / "elsewhere.mp4").string()));
  bin.insert(file_item("missing", "clip.mp4", gone));
  bin.insert(file_item("dots", "../elsewhere.mp4"));
  // The path of a built-in item is not a file to look for. Its absolute path is set only to prove
  // that the refresh leaves it alone.
  core::MediaItem builtin = file_item("art", "star");
  builtin.origin = core::MediaOrigin::builtin("art-star");
  builtin.absolute_path = "/somewhere";
  bin.insert(builtin);

  refresh_media_items(bin, dir / "project");
  EXPECT_EQ(bin.get("rel")->file_path, (dir / "project" / "here.mp4").string());
  EXPECT_FALSE(bin.get("rel")->absolute_path);
  EXPECT_EQ(bin.get("fallback")->file_path, (dir / "elsewhere.mp4").string());
  // The joined path project/../elsewhere.mp4 is stored in normalised form, without the dots.
  EXPECT_EQ(bin.get("dots")->file_path, (dir / "elsewhere.mp4").string());
  // An unavailable medium takes its first candidate, the path against the project's
  // folder, and never keeps the relative text.
  EXPECT_EQ(bin.get("missing")->file_path, (dir / "project" / "clip.mp4").string());
  EXPECT_FALSE(bin.get("missing")->absolute_path);
  EXPECT_EQ(*bin.get("art"), builtin);

  // A recovered project never saved: no joined candidate.
  core::MediaBin recovered;
  recovered.insert(file_item("abs", "moved.mp4", (dir / "elsewhere.mp4").string()));
  recovered.insert(file_item("none", "relative.mp4"));
  // Without a project folder only the absolute path can be tried. An item that has none keeps its
  // relative text.
  refresh_media_items(recovered, std::nullopt);
  EXPECT_EQ(recovered.get("abs")->file_path, (dir / "elsewhere.mp4").string());
  EXPECT_EQ(recovered.get("none")->file_path, "relative.mp4");
}

TEST(DocumentHelpers, SessionStateRoundTripSortsAndCollapses) {
  Selection sel;
  sel.clip_ids = {"clip-10", "clip-1", "b", "a"};
  sel.active_track_id = "t2";
  TimelineViewState view;
  view.pixels_per_second = 250.0f;
  view.opacity_bands = true;
  const SessionState s = session_state_from_app(2, core::Time::create(3, 2), view, sel);
  // The ids come out in text order, not numeric order: clip-1 is before clip-10, but clip-10 would
  // also be before a clip-2.
  EXPECT_EQ(s.selected_clip_ids, (std::vector<std::string>{"a", "b", "clip-1", "clip-10"}));
  EXPECT_EQ(s.seq_idx, 2u);
  EXPECT_EQ(s.pixels_per_second, 250.0f);
  EXPECT_TRUE(s.show_opacity_bands);
  EXPECT_EQ(s.active_track_id, "t2");

  SessionState restored;
  restored.selected_clip_ids = {"x", "y", "x"};
  Selection into;
  into.clip_ids = {"old"};
  into.active_track_id = "t9";
  // Restoring replaces the selection instead of adding to it: old disappears, the repeated x
  // collapses in the set, and t9 is cleared because the restored state names no track.
  collect_ids_into_set(restored, into);
  EXPECT_EQ(into.clip_ids, (std::set<std::string>{"x", "y"}));
  EXPECT_FALSE(into.active_track_id);
}

// The search for an id starts at the marker count plus one and goes up until a free one is found,
// and the markers are kept in time order. B at time 1 therefore gets m2 but stands in front of A
// at time 2.
TEST(DocumentHelpers, MarkersGetFreeIdsTheColourAndStayStable) {
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  EXPECT_EQ(add_marker(seq, core::Time::create(2, 1), "A"), "m1");
  EXPECT_EQ(add_marker(seq, core::Time::create(1, 1), "B"), "m2");
  EXPECT_EQ(seq.markers[0].name, "B");
  EXPECT_EQ(seq.markers[0].color, "#ffcc44");
  seq.markers.erase(seq.markers.begin());  // "m2" deleted: m1 left
  seq.markers[0].id = "m3";                // count 1, n starts at 2
  EXPECT_EQ(add_marker(seq, core::Time::create(2, 1), "C"), "m2");
  // With two markers the search starts at m3, which the renamed marker already uses, so it goes on
  // to m4.
  EXPECT_EQ(add_marker(seq, core::Time::create(2, 1), "D"), "m4");
  ASSERT_EQ(seq.markers.size(), 3u);
  EXPECT_EQ(seq.markers[0].name, "A");  // same time: insertion order kept
  EXPECT_EQ(seq.markers[1].name, "C");
  EXPECT_EQ(seq.markers[2].name, "D");
}

// Makes a 1080 by 1920 sequence whose first track holds three clips back to back, starting at 0, 5
// and 10, and whose second track holds one audio clip. The media ids are the keys of the size
// table in the test below.
core::Sequence vertical_with_clips() {
  core::RenderTarget target = core::RenderTarget::create_default();
  target.resolution.width = 1080;
  target.resolution.height = 1920;
  core::Sequence seq = core::Sequence::create("short1", "Short", target);
  core::append_lane(seq);
  auto& video = seq.tracks[0].clips.mut();
  video.push_back(core::Clip::create("c1", "m1", core::Time{}, core::Time::create(5, 1), core::Time{}));
  video.push_back(core::Clip::create("c2", "zero-h", core::Time{}, core::Time::create(5, 1), core::Time::create(5, 1)));
  video.push_back(core::Clip::create("c3", "zero", core::Time{}, core::Time::create(5, 1), core::Time::create(10, 1)));
  seq.tracks[1].clips.mut().push_back(
      core::Clip::create("a1", "m1", core::Time{}, core::Time::create(5, 1), core::Time{}));
  return seq;
}

TEST(DocumentHelpers, FitAllClipsToAVerticalSequence) {
  core::Sequence seq = vertical_with_clips();
  const MediaSizes sizes{{"m1", {1920, 1080}}, {"zero-h", {1920, 0}}, {"zero", {0, 0}}};
  // The count covers the three clips on the video track, including the two whose media size cannot
  // be used. The audio clip is not counted.
  EXPECT_EQ(fit_all_clips_to_sequence(seq, sizes), 3u);
  const auto& c1 = seq.tracks[0].clips[0];
  const core::Rect crop = c1.crop.value_at(core::Time{});
  // The source ratio is 16/9 and the target 9/16, so the crop keeps (9/16) / (16/9) = 81/256 =
  // 0.31640625 of the width. Centring it leaves (1 - 0.31640625) / 2 = 0.341796875 on each side.
  EXPECT_FLOAT_EQ(crop.x, 0.341796875f);
  EXPECT_FLOAT_EQ(crop.y, 0.0f);
  EXPECT_FLOAT_EQ(crop.width, 0.31640625f);
  EXPECT_FLOAT_EQ(crop.height, 1.0f);
  const core::Transform t = c1.transform.value_at(core::Time{});
  // The scale is the inverse of the crop width, 256/81 or about 3.16, which enlarges the kept
  // slice until it fills the frame.
  EXPECT_NEAR(t.scale[0], 256.0f / 81.0f, 1e-5f);
  EXPECT_NEAR(t.scale[1], 256.0f / 81.0f, 1e-5f);
  EXPECT_NEAR(t.position[0], 0.0f, 1e-6f);
  EXPECT_NEAR(t.position[1], 0.0f, 1e-6f);
  // 1920/0 is infinite and 0/0 is not a number. Neither may reach the crop or scale, so these
  // clips end up with the full picture at scale 1.
  for (std::size_t i : {1u, 2u}) {  // M infinite, M not a number
    const auto& c = seq.tracks[0].clips[i];
    EXPECT_EQ(c.crop.value_at(core::Time{}), (core::Rect{0, 0, 1, 1}));
    EXPECT_EQ(c.transform.value_at(core::Time{}).scale, (std::array<float, 2>{1.0f, 1.0f}));
  }
  // Audio clips keep theirs.
  EXPECT_EQ(seq.tracks[1].clips[0].transform.value_at(core::Time{}), core::Transform::identity());

  core::Sequence locked = vertical_with_clips();
  locked.tracks[0].locked = true;
  // Clips on a locked track are neither changed nor counted.
  EXPECT_EQ(fit_all_clips_to_sequence(locked, sizes), 0u);
  // No size known: 16:9 is assumed.
  core::Sequence unknown = vertical_with_clips();
  // An empty size table gives the same crop as 1920 by 1080, since that size has the assumed
  // ratio.
  EXPECT_EQ(fit_all_clips_to_sequence(unknown, {}), 3u);
  EXPECT_FLOAT_EQ(unknown.tracks[0].clips[0].crop.value_at(core::Time{}).width, 0.31640625f);
}

}  // namespace
}  // namespace quarn::ui
