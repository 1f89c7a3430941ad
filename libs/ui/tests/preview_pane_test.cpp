// The Preview pane on a real application object: canvas gestures through the
// headless harness, each drag one undo step.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/panes/preview/preview_tab.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {
namespace fs = std::filesystem;

// One application per process: the configuration root is resolved once.
class PreviewPane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* base = std::getenv("QUARN_TEST_TMP");
    root_ = new fs::path(fs::path(base ? base : fs::temp_directory_path().string()) /
                         ("preview-pane-" + std::to_string(::getpid())));
    fs::remove_all(*root_);
    fs::create_directories(*root_ / "config");
    fs::create_directories(*root_ / "cache");
    setenv("QUARN_CONFIG_DIR", (*root_ / "config").c_str(), 1);
    setenv("QUARN_CACHE_DIR", (*root_ / "cache").c_str(), 1);
    auto device = gpu::Device::create_headless();
    ASSERT_TRUE(device.has_value());
    GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
    RenderState render{*device, device->queue()};
    auto app = App::create(std::nullopt, std::move(gpu), std::move(render));
    ASSERT_TRUE(app.has_value()) << app.error().message();
    app_ = app->release();
  }
  static void TearDownTestSuite() {
    delete app_;
    fs::remove_all(*root_);
    delete root_;
  }

  // A 16:9 sequence with one media clip at half size in the middle, selected.
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::Track track;
    track.id = "t1";
    core::Clip clip = core::Clip::create("c1", "m1", core::Time::ZERO, core::Time::create(10, 1), core::Time::ZERO);
    core::Transform half = core::Transform::identity();
    half.scale = {0.5f, 0.5f};
    clip.transform = core::Animatable<core::Transform>::constant(half);
    track.clips = core::CowVec<core::Clip>({clip});
    p.sequences.at(0).tracks.push_back(std::move(track));
    app().document.history.emplace(core::UndoHistory::create(std::move(p)));
    app().document.active_sequence = 0;
    app().document.selection.clip_ids = {"c1"};
    app().transport.playhead = core::Time::ZERO;
    app().view.preview_tool = PreviewTool::Move;
    app().view.preview_zoom = 1.0f;
    app().view.preview_pan[0] = app().view.preview_pan[1] = 0.0f;
    app().view.linked_scale = true;
    app().view.dialogs = {};
  }

  App& app() { return *app_; }
  const core::Clip& clip() { return app().project().sequences.at(0).tracks.at(0).clips.front(); }
  core::Transform transform() { return clip().transform.value_at(core::Time::ZERO); }

  static App* app_;
  static fs::path* root_;
};
App* PreviewPane::app_ = nullptr;
fs::path* PreviewPane::root_ = nullptr;

struct Pane {
  testing::Harness harness{{.display = {960.0f, 640.0f}}};
  std::string other_text;
  explicit Pane(App& app, bool with_field = false) {
    harness.set_ui([&app, this, with_field] {
      if (with_field) text_input("Other field", other_text);
      preview_tab_ui(app);
    });
    harness.frames(2);
  }
  // The canvas and the frame fitted into it.
  ImVec2 canvas_min() { return harness.items().find("clip_canvas_drag")->min; }
  ImVec2 canvas_max() { return harness.items().find("clip_canvas_drag")->max; }
  ImVec2 image_size() {
    const float cw = canvas_max().x - canvas_min().x, ch = canvas_max().y - canvas_min().y;
    const float w = std::min(cw, ch * 16.0f / 9.0f);
    return ImVec2(w, w * 9.0f / 16.0f);
  }
  ImVec2 frame_point(float x, float y) {
    const ImVec2 c((canvas_min().x + canvas_max().x) / 2, (canvas_min().y + canvas_max().y) / 2);
    const ImVec2 s = image_size();
    return ImVec2(c.x + (x - 0.5f) * s.x, c.y + (y - 0.5f) * s.y);
  }
  void drag_from(ImVec2 from, ImVec2 delta, int frames, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    harness.move_to(from);
    io.MouseDown[0] = true;
    io.KeyShift = shift;
    harness.frame();
    for (int i = 1; i <= frames; ++i) {
      io.MousePos = ImVec2(from.x + delta.x * i / frames, from.y + delta.y * i / frames);
      harness.frame();
    }
    io.MouseDown[0] = false;
    harness.frame();
    io.KeyShift = false;
    harness.frame();
  }
};

TEST_F(PreviewPane, BodyDragMovesByTheDragAsOneUndoStep) {
  Pane pane(app());
  const std::size_t depth = app().document.history->undo_depth();
  const ImVec2 size = pane.image_size();
  pane.drag_from(pane.frame_point(0.5f, 0.5f), ImVec2(80, 40), 10);
  EXPECT_EQ(app().document.history->undo_depth(), depth + 1);
  EXPECT_NEAR(transform().position[0], 80.0f / size.x, 1e-3);
  EXPECT_NEAR(transform().position[1], 40.0f / size.y, 1e-3);
  EXPECT_EQ(app().view.move_handle, render::CanvasHandle::None);
  ASSERT_TRUE(history_undo(*app().document.history));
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
  for (const Case& c : cases) {
    SetUp();
    Pane pane(app());
    const std::size_t depth = app().document.history->undo_depth();
    const ImVec2 corner = pane.frame_point(0.75f, 0.75f);
    const ImVec2 to = pane.frame_point(0.85f, 0.95f);
    pane.drag_from(corner, ImVec2(to.x - corner.x, to.y - corner.y), 10, c.shift);
    EXPECT_EQ(app().document.history->undo_depth(), depth + 1) << c.shift;
    EXPECT_NEAR(transform().scale[0], c.expected_x, 0.01f) << c.shift;
    EXPECT_NEAR(transform().scale[1], c.expected_y, 0.01f) << c.shift;
    // The opposite corner stays where it was.
    const core::Transform t = transform();
    EXPECT_NEAR(0.5f + t.position[0] - t.scale[0] / 2, 0.25f, 0.01f) << c.shift;
    EXPECT_NEAR(0.5f + t.position[1] - t.scale[1] / 2, 0.25f, 0.01f) << c.shift;
  }
}

TEST_F(PreviewPane, DoubleClickOnAClipSelectsTheCropTool) {
  Pane pane(app());
  pane.harness.double_click("clip_canvas_drag");
  EXPECT_EQ(app().view.preview_tool, PreviewTool::Crop);
  EXPECT_TRUE(app().document.selection.clip_ids.contains("c1"));
}

TEST_F(PreviewPane, ToolKeysOnlyWithoutKeyboardFocus) {
  Pane pane(app(), true);
  pane.harness.click("Other field");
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
  Pane pane(app());
  app().view.dialogs.settings = true;
  pane.harness.scroll("clip_canvas_drag", 2.0f);
  EXPECT_EQ(app().view.preview_zoom, 1.0f);
  EXPECT_EQ(app().view.preview_pan[0], 0.0f);
  app().view.dialogs.settings = false;
  pane.harness.scroll("Move (V)", 2.0f);
  EXPECT_EQ(app().view.preview_zoom, 1.0f) << "the toolbar is not the canvas";
  pane.harness.scroll("clip_canvas_drag", 2.0f);
  EXPECT_NEAR(app().view.preview_zoom, std::exp(2.0f * 50.0f * 0.0025f), 1e-4);
}

TEST_F(PreviewPane, CropDragKeepsTheMinimumSpanAsOneUndoStep) {
  Pane pane(app());
  const ImVec2 left_edge = pane.frame_point(0.25f, 0.5f);
  const float width = pane.image_size().x;
  app().view.preview_tool = PreviewTool::Crop;
  pane.harness.frames(2);
  const std::size_t depth = app().document.history->undo_depth();
  // The left edge of the picture, dragged far past its right edge.
  pane.drag_from(left_edge, ImVec2(width, 0), 8);
  EXPECT_EQ(app().document.history->undo_depth(), depth + 1);
  const core::Rect crop = clip().crop.value_at(core::Time::ZERO);
  EXPECT_GE(crop.width, 0.0199f);
  EXPECT_LE(crop.x + crop.width, 1.0001f);
  EXPECT_GT(crop.x, 0.9f);
}

}  // namespace
}  // namespace quarn::ui
