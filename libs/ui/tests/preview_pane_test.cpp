// The Preview pane on a real application object: canvas gestures through the
// headless harness, each drag one undo step.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/proxies.hpp"
#include "quarn/ui/panes/preview/preview_canvas_tools.hpp"
#include "quarn/ui/panes/preview/preview_tab.hpp"
#include "quarn/ui/settings_ui/choice_menus.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {
namespace fs = std::filesystem;

// One application per process: the configuration root is resolved once.
class PreviewPane : public quarn::ui::testing::AppSuite {
 protected:
  // A 16:9 sequence with one media clip at half size in the middle, selected.
  void SetUp() override {
    // Some tests call this again inside a loop to start each case afresh, so whatever a case may
    // change has to be set back here, not just what differs from a new application.
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::Track track;
    track.id = "t1";
    core::Clip clip = core::Clip::create("c1", "m1", core::Time::ZERO, core::Time::create(10, 1), core::Time::ZERO);
    // Half scale puts the clip's edges at 0.25 and 0.75 of the frame, which leaves its corners
    // well inside the canvas where a drag can reach them. The tests below use those fractions
    // directly.
    core::Transform half = core::Transform::identity();
    half.scale = {0.5f, 0.5f};
    clip.transform = core::Animatable<core::Transform>::constant(half);
    track.clips = core::CowVec<core::Clip>({clip});
    // clip() reads the first clip of track 0, so this track has to end up first in the sequence.
    p.sequences.at(0).tracks.push_back(std::move(track));
    // The whole history is replaced, so no undo steps from an earlier test or case remain. Tests
    // still take the depth themselves and compare against it.
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().edit.selection = {"c1"};
    app().edit.playhead = core::Time::ZERO;
    app().view.preview_tool = PreviewTool::Move;
    // frame_point() and image_size() work out the picture's place for zoom 1 and no pan. Any other
    // value here would make the scripted drags miss their handles.
    app().view.preview_zoom = 1.0f;
    app().view.preview_pan[0] = app().view.preview_pan[1] = 0.0f;
    // The corner drag test counts on the lock being on at the start, since Shift inverts it.
    app().view.linked_scale = true;
    app().view.dialogs = {};
    app().view.preview_resolution = core::settings::PreviewResolution::Auto;
    // Must differ from 720p: the first choice in the proxy quality test is High and expects to be
    // reported as a change.
    app().media.proxy.quality = core::settings::ProxyQuality::Medium;
    // A size left by an earlier case would move the handles, because a clip with no known size is
    // laid out as 16:9.
    app().media.picture_sizes.clear();
  }

  App& app() { return *app_; }
  const core::Clip& clip() { return app().project().sequences.at(0).tracks.at(0).clips.front(); }
  core::Transform transform() { return clip().transform.value_at(core::Time::ZERO); }
};

// Draws the pane in a harness and turns frame fractions into screen points for scripted drags. The
// drawing callback keeps `this` and a reference to the application, so the object must stay where
// it was built and the application must outlive it.
struct PreviewPaneUi {
  testing::Harness harness{{.display = {960.0f, 640.0f}}};
  std::string other_text;
  explicit PreviewPaneUi(App& app, bool with_field = false) {
    harness.set_ui([&app, this, with_field] {
      if (with_field) text_input("Other field", other_text);
      preview_tab_ui(app);
    });
    // The canvas is looked up by its item name and the result is used without a null check, so
    // frames have to be drawn before the first lookup.
    harness.frames(2);
  }
  // The canvas and the frame fitted into it.
  ImVec2 canvas_min() { return harness.items().find("clip_canvas_drag")->min; }
  ImVec2 canvas_max() { return harness.items().find("clip_canvas_drag")->max; }
  // The largest 16:9 box that fits the canvas: the width is limited either by the canvas itself or
  // by its height. A canvas of 800 x 500 gives 800 x 450, one of 800 x 360 gives 640 x 360.
  ImVec2 image_size() {
    const float cw = canvas_max().x - canvas_min().x, ch = canvas_max().y - canvas_min().y;
    const float w = std::min(cw, ch * 16.0f / 9.0f);
    return ImVec2(w, w * 9.0f / 16.0f);
  }
  // Maps a fraction of the frame to a screen point, measured from the canvas centre. With an 800
  // point wide image, x = 0.75 lies 200 points right of the centre and x = 0.25 as far left of it.
  ImVec2 frame_point(float x, float y) {
    const ImVec2 c((canvas_min().x + canvas_max().x) / 2, (canvas_min().y + canvas_max().y) / 2);
    const ImVec2 s = image_size();
    return ImVec2(c.x + (x - 0.5f) * s.x, c.y + (y - 0.5f) * s.y);
  }
  // One complete drag: a frame with the button pressed at `from`, `frames` frames of even
  // movement, the release, and one frame more. Shift is held from the press through the release.
  void drag_from(ImVec2 from, ImVec2 delta, int frames, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    harness.move_to(from);
    io.MouseDown[0] = true;
    io.KeyShift = shift;
    // The press gets a frame without movement, so the gesture starts exactly at `from` and the
    // handle there is the one grabbed.
    harness.frame();
    for (int i = 1; i <= frames; ++i) {
      // Each position is worked out from the start, not added to the last one, so rounding doesn't
      // build up and the last step lands on from + delta. A drag of 80 points in 10 frames moves 8
      // points a frame.
      io.MousePos = ImVec2(from.x + delta.x * i / frames, from.y + delta.y * i / frames);
      harness.frame();
    }
    io.MouseDown[0] = false;
    harness.frame();
    // Let go after the release frame, so the whole drag sees one Shift state and the next gesture
    // begins without it.
    io.KeyShift = false;
    harness.frame();
  }
};

// The pointer moves over ten frames, yet they must merge into one undo step. Position is stored as
// a fraction of the frame: on an 800 point wide image, 80 points are 0.1.
TEST_F(PreviewPane, BodyDragMovesByTheDragAsOneUndoStep) {
  PreviewPaneUi pane(app());
  const std::size_t depth = app().edit.history.undo_depth();
  const ImVec2 size = pane.image_size();
  pane.drag_from(pane.frame_point(0.5f, 0.5f), ImVec2(80, 40), 10);
  EXPECT_EQ(app().edit.history.undo_depth(), depth + 1);
  EXPECT_NEAR(transform().position[0], 80.0f / size.x, 1e-3);
  EXPECT_NEAR(transform().position[1], 40.0f / size.y, 1e-3);
  EXPECT_EQ(app().view.move_handle, render::CanvasHandle::None);
  ASSERT_TRUE(history_undo(app().edit.history));
  EXPECT_EQ(transform().position[0], 0.0f);
  EXPECT_EQ(transform().position[1], 0.0f);
}

TEST_F(PreviewPane, CornerDragWithTheLockScalesBothAxesByTheMeanFactor) {
  struct Case {
    bool shift;
    float expected_x, expected_y;
  };
  // The bottom-right corner sits at (0.75, 0.75); pulled to (0.85, 0.95) the free
  // factors are 1.2 and 1.4.
  const Case cases[] = {{false, 0.5f * 1.3f, 0.5f * 1.3f}, {true, 0.5f * 1.2f, 0.5f * 1.4f}};
  // The clip grows from 0.5 to 0.6 across and from 0.5 to 0.7 down. Locked, both axes take the
  // mean factor 1.3 and end at 0.65; with Shift they end at 0.6 and 0.7.
  for (const Case& c : cases) {
    SetUp();
    PreviewPaneUi pane(app());
    const std::size_t depth = app().edit.history.undo_depth();
    const ImVec2 corner = pane.frame_point(0.75f, 0.75f);
    const ImVec2 to = pane.frame_point(0.85f, 0.95f);
    pane.drag_from(corner, ImVec2(to.x - corner.x, to.y - corner.y), 10, c.shift);
    EXPECT_EQ(app().edit.history.undo_depth(), depth + 1) << c.shift;
    EXPECT_NEAR(transform().scale[0], c.expected_x, 0.01f) << c.shift;
    EXPECT_NEAR(transform().scale[1], c.expected_y, 0.01f) << c.shift;
    // The opposite corner stays where it was.
    const core::Transform t = transform();
    // The left edge is the centre, 0.5 + position, less half the scale. At scale 0.65 the position
    // has to be 0.075 for the edge to remain at 0.25.
    EXPECT_NEAR(0.5f + t.position[0] - t.scale[0] / 2, 0.25f, 0.01f) << c.shift;
    EXPECT_NEAR(0.5f + t.position[1] - t.scale[1] / 2, 0.25f, 0.01f) << c.shift;
  }
}

TEST_F(PreviewPane, HandlesSitOnThePictureFittedByItsProbedSize) {
  struct Case {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    // For the 4:3 picture the width at half scale is 0.375, so the right edge is at 0.5 + 0.1875 =
    // 0.6875. If the probed size were ignored, the handle would be at 0.75 and a press here would
    // grab the body.
    float right;  // the clip's right edge in frame units at half scale
  };
  // Unknown sizes count as 16:9; a 4:3 picture is fitted to (0.125, 0, 0.75, 1).
  const Case cases[] = {{std::nullopt, 0.75f}, {std::pair{640u, 480u}, 0.5f + 0.375f / 2}};
  for (const Case& c : cases) {
    SetUp();
    // Has to follow SetUp(), which clears the sizes.
    if (c.size) app().media.picture_sizes["m1"] = *c.size;
    PreviewPaneUi pane(app());
    // The bottom-right corner handle, pulled right: a scale, not a move.
    pane.drag_from(pane.frame_point(c.right, 0.75f), ImVec2(pane.image_size().x * 0.05f, 0), 6, true);
    const core::Transform t = transform();
    // Shift frees the axes, so 0.05 of the frame goes into the width alone. The 16:9 clip grows
    // from 0.5 to 0.55, scale 0.55; the 4:3 one from 0.375 to 0.425, scale about 0.567. Both pass
    // 0.53.
    EXPECT_GT(t.scale[0], 0.53f) << c.right;  // a body move would keep 0.5
    EXPECT_NEAR(t.scale[1], 0.5f, 0.005f) << c.right;
  }
}

TEST_F(PreviewPane, DoubleClickOnAClipSelectsTheCropTool) {
  PreviewPaneUi pane(app());
  pane.harness.double_click("clip_canvas_drag");
  EXPECT_EQ(app().view.preview_tool, PreviewTool::Crop);
  EXPECT_TRUE(app().edit.selection.contains("c1"));
}

TEST_F(PreviewPane, ToolKeysOnlyWithoutKeyboardFocus) {
  PreviewPaneUi pane(app(), true);
  pane.harness.click("Other field");
  // The key press and the typed character are sent separately: the first is what could switch the
  // tool, the second is what the field should receive.
  pane.harness.press(SDL_SCANCODE_C);
  pane.harness.type("c");
  EXPECT_EQ(pane.other_text, "c");
  EXPECT_EQ(app().view.preview_tool, PreviewTool::Move);

  pane.harness.press(SDL_SCANCODE_ESCAPE);  // leaves the field
  pane.harness.press(SDL_SCANCODE_C);
  EXPECT_EQ(app().view.preview_tool, PreviewTool::Crop);
  pane.harness.press(SDL_SCANCODE_V);
  EXPECT_EQ(app().view.preview_tool, PreviewTool::Move);
}

TEST_F(PreviewPane, ScrollZoomsOnlyOverTheCanvasWithoutAModal) {
  PreviewPaneUi pane(app());
  // The two scrolls that must do nothing come first, so the zoom is still exactly 1 when the last
  // one is measured.
  app().view.dialogs.settings = true;
  pane.harness.scroll("clip_canvas_drag", 2.0f);
  EXPECT_EQ(app().view.preview_zoom, 1.0f);
  EXPECT_EQ(app().view.preview_pan[0], 0.0f);
  app().view.dialogs.settings = false;
  pane.harness.scroll("Move (V)", 2.0f);
  EXPECT_EQ(app().view.preview_zoom, 1.0f) << "the toolbar is not the canvas";
  pane.harness.scroll("clip_canvas_drag", 2.0f);
  // The exponent is 0.25, a zoom of about 1.284.
  EXPECT_NEAR(app().view.preview_zoom, std::exp(2.0f * 50.0f * 0.0025f), 1e-4);
}

TEST_F(PreviewPane, CropDragKeepsTheMinimumSpanAsOneUndoStep) {
  PreviewPaneUi pane(app());
  // Measured while the move tool is active: the points come from the item "clip_canvas_drag", and
  // the crop tool senses its own area under another name.
  const ImVec2 left_edge = pane.frame_point(0.25f, 0.5f);
  const float width = pane.image_size().x;
  app().view.preview_tool = PreviewTool::Crop;
  // Lets the crop tool draw its area before the press.
  pane.harness.frames(2);
  const std::size_t depth = app().edit.history.undo_depth();
  // The left edge of the picture, dragged far past its right edge.
  pane.drag_from(left_edge, ImVec2(width, 0), 8);
  EXPECT_EQ(app().edit.history.undo_depth(), depth + 1);
  const core::Rect crop = clip().crop.value_at(core::Time::ZERO);
  // The drag is one frame width, twice the picture's own, so the left side is held at about 0.98
  // and 0.02 of the width remains. The bounds leave a little room for float rounding.
  EXPECT_GE(crop.width, 0.0199f);
  EXPECT_LE(crop.x + crop.width, 1.0001f);
  EXPECT_GT(crop.x, 0.9f);
}

TEST_F(PreviewPane, ProxyQualityChoicesAreStoredSavedAndReported) {
  using core::settings::ProxyQuality;
  struct Case {
    const char* entry;
    ProxyQuality quality;
    const char* status;  // null: the status line stays
  };
  // The cases run in order on one pane, each starting from the quality the last one left. The
  // second picks the entry already in force and so must leave the status line alone.
  const Case cases[] = {
      {"720p", ProxyQuality::High, "Proxy quality set to 720p; building for open media."},
      {"720p", ProxyQuality::High, nullptr},
      {"Off", ProxyQuality::Off,
       "Proxies off: previewing the originals, and any generation in progress has been "
       "stopped."},
      {"1080p", ProxyQuality::Full, "Proxy quality set to 1080p; building for open media."},
  };
  PreviewPaneUi pane(app());
  for (const Case& c : cases) {
    // A known text, so a status line that wasn't written can be told from one that was.
    app().edit.status_line = "before";
    pane.harness.click("proxy_quality");
    pane.harness.frames(2);  // a popup is placed once its size is known
    pane.harness.click(c.entry);
    pane.harness.frame();
    EXPECT_EQ(app().media.proxy.quality, c.quality) << c.entry;
    EXPECT_EQ(core::settings::settings_proxy().quality, c.quality) << c.entry;
    EXPECT_EQ(app().edit.status_line, c.status ? c.status : "before") << c.entry;
  }
  // The current entry's hover text is also the combo box's.
  EXPECT_EQ(pane.harness.items().find("proxy_quality")->hover_text, proxy_quality_hover(ProxyQuality::Full));
  EXPECT_EQ(proxy_quality_hover(ProxyQuality::Low), "Softest preview, ~0.8 GB per hour of source. Scrubs fastest.");
}

TEST_F(PreviewPane, PreviewResolutionChoiceIsSavedAndRendersAtItsSize) {
  using core::settings::PreviewResolution;
  PreviewPaneUi pane(app());
  pane.harness.click("preview_resolution");
  pane.harness.frames(2);  // a popup is placed once its size is known
  pane.harness.click("1/2");
  pane.harness.frames(2);
  EXPECT_EQ(app().view.preview_resolution, PreviewResolution::Half);
  EXPECT_EQ(core::settings::settings_preview(), PreviewResolution::Half);
  // Half of the sequence's 1920 x 1080. The size is read after further frames, since the choice
  // takes effect as the pane is drawn.
  EXPECT_EQ(app().view.preview_width, 960u);
  EXPECT_EQ(app().view.preview_height, 540u);
  EXPECT_TRUE(pane.harness.items().find("960x540") != nullptr);
  pane.harness.click("preview_resolution");
  pane.harness.frames(2);
  pane.harness.click("Full");
  pane.harness.frames(2);
  EXPECT_EQ(core::settings::settings_preview(), PreviewResolution::Full);
  EXPECT_EQ(app().view.preview_width, 1920u);
}

TEST_F(PreviewPane, ANewProxyQualityDropsProxyStateAndReopensTheOriginals) {
  const fs::path original = *root_ / "original.mp4", proxy = *root_ / "proxy.mp4";
  for (const fs::path& f : {original, proxy}) {
    ASSERT_TRUE(test::make_media(
        test::split_args("-f lavfi -i testsrc2=size=320x180:rate=30:duration=1 -pix_fmt yuv420p " + f.string())));
  }
  video::AsyncFrameSource& decoder = *app().decoding.decoder;
  // The source read from its proxy, the original set aside, a proxy window in place and
  // the original's frame index kept aside.
  ASSERT_TRUE(decoder.open_source("p1", proxy.string()).has_value());
  ASSERT_TRUE(decoder.lock_pool()->open_with_key_str("p1", original.string()).has_value());
  decoder.set_proxy_window("p1", video::ProxyWindow{core::Time::ZERO, core::Time::create(1, 1), core::Time::ZERO});
  // Deliberately out of order: the reopened source is checked below for the same times sorted, 0,
  // 1000, 2000.
  app().media.original_frame_indexes["p1"] =
      std::make_shared<const std::vector<std::int64_t>>(std::vector<std::int64_t>{2000, 0, 1000});
  app().media.proxy_sources = {{"p1", original.string()}};
  app().media.ready_proxies["p1"][{0, 1}] = ReadyProxyChunk{proxy, core::Time::ZERO, core::Time{60, 1}};
  app().media.active_proxies["p1"] = {0, true};
  // A running job that ends only when cancelled.
  ProxyJob job;
  // Taken before the job is moved into the application. The copy shares its state with the job's
  // own flag, so the worker and the check below both see the cancellation.
  const CancelFlag cancel = job.cancel;
  // Shared with the worker by value, so the flag stays valid even if the thread outlives this
  // test's scope.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(log::spawn_named_worker(job.worker, "proxy-test", [cancel, ended]() -> ProxyJobResult {
    while (!cancel.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended->store(true);
    return std::unexpected(ProxyJobError{ProxyJobError::Kind::Canceled, {}});
  }));
  app().jobs.proxies.emplace("p1", std::move(job));

  // Off: nothing is looked for again and the original is no longer set aside.
  app().media.proxy.quality = core::settings::ProxyQuality::Off;
  on_proxy_quality_changed(app());
  EXPECT_TRUE(app().jobs.proxies.empty());
  EXPECT_TRUE(cancel.cancelled());
  EXPECT_TRUE(app().media.ready_proxies.empty());
  EXPECT_TRUE(app().media.active_proxies.empty());
  {
    // The pool lock is confined to this block and is released before the wait below.
    const video::PoolLock pool = decoder.lock_pool();
    const video::PoolSource* source = pool->source("p1");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->path, original.string());
    ASSERT_TRUE(source->frame_index);
    EXPECT_EQ(*source->frame_index, (std::vector<std::int64_t>{0, 1000, 2000}));
    EXPECT_FALSE(pool->has_fallback("p1"));
  }
  // The worker notices the cancellation at its next poll, which may come after the job has left
  // the map. Waits up to 2000 sleeps of 1 ms, about two seconds or somewhat more, and stops as
  // soon as the worker has ended.
  for (int i = 0; i < 2000 && !ended->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ended->load()) << "the cancelled job kept running";
  // The application is shared by the suite, and SetUp() resets neither the proxy sources nor the
  // proxy settings beyond the quality, so they are put back here.
  app().media.proxy_sources.clear();
  app().media.proxy = core::settings::settings_proxy();
  cancel_proxy_jobs(app().jobs);
}

}  // namespace
}  // namespace quarn::ui

namespace quarn::ui {
namespace {

// The move tool's scale readout covers neither the clip nor the picture while the
// canvas has room above or below them; without room it sits inside on a backdrop.
TEST(PreviewReadout, GoesAboveElseBelowElseInsideOnABackdrop) {
  // Boxes are given as left, top, right, bottom. Above, the text ends 3 points over the higher of
  // the two tops: 50 - 3 - 13 = 34. Below, it starts 3 points under the lower of the two bottoms:
  // 450 + 3 = 453, and 466 still fits in 500.
  const ImVec2 size{120.0f, 13.0f};
  const render::CanvasBox canvas{0, 0, 800, 500};
  struct Case {
    const char* what;
    render::CanvasBox picture, outline;
    ImVec2 at;
    bool backdrop;
  };
  // In the "no room" case neither -16 nor 503 fits the canvas, so the text goes 6 points right of
  // and 4 below the outline's top left corner. In the last case 750 + 120 would pass the canvas's
  // right edge, so x is pulled back to 800 - 120 = 680.
  const Case cases[] = {
      {"room above", {0, 50, 800, 450}, {100, 60, 700, 440}, {100, 50 - 3 - 13}, false},
      {"outline above the picture", {0, 50, 800, 450}, {100, 30, 700, 440}, {100, 30 - 3 - 13}, false},
      {"room below only", {0, 0, 800, 450}, {100, 0, 700, 440}, {100, 453}, false},
      {"no room", {0, 0, 800, 500}, {100, 0, 700, 500}, {106, 4}, true},
      {"outline past the right edge", {0, 50, 800, 450}, {750, 60, 900, 440}, {680, 34}, false},
  };
  for (const Case& c : cases) {
    const ReadoutPlace place = readout_place(canvas, c.picture, c.outline, size);
    EXPECT_EQ(place.at.x, c.at.x) << c.what;
    EXPECT_EQ(place.at.y, c.at.y) << c.what;
    EXPECT_EQ(place.backdrop, c.backdrop) << c.what;
  }
}

}  // namespace
}  // namespace quarn::ui
