// The Preview canvas tools as a model: scripted pointer frames in, events out, drawn
// on a recording painter. No window, no GPU and no toolkit context.
#include <gtest/gtest.h>

#include "quarn/ui/paint/recording_painter.hpp"
#include "quarn/ui/panes/preview/canvas_model.hpp"

namespace quarn::ui {
namespace {

using render::CanvasHandle;

// A 1920 x 1080 sequence with one 1920 x 1080 clip "c1" on the first track, drawn
// over "c2" on the second, shown in an 800 x 450 image at (100, 50) on a 1000 x 600 canvas: the
// clip's picture fills the image, one frame unit is 800 points across, 450 down.
class CanvasModel : public ::testing::Test {
 protected:
  void SetUp() override {
    core::RenderTarget target;
    target.resolution = {1920, 1080};
    sequence = core::Sequence::create("seq1", "Sequence 1", target);
    sequence.tracks.clear();
    for (const char* id : {"c1", "c2"}) {
      core::Track t = core::Track::create(std::string("v-") + id, core::TrackKind::Video);
      t.clips = core::CowVec<core::Clip>(
          std::vector{core::Clip::create(id, "m", core::Time::ZERO, core::Time{10, 1}, core::Time::ZERO)});
      sequence.tracks.push_back(std::move(t));
    }
    input.scene = {&sequence, nullptr, &sizes, nullptr};
    input.canvas = {0, 0, 1000, 600};
    input.image = {100, 50, 900, 500};
  }

  // One frame of a drag from `press` with the pointer now at `at`.
  static CanvasPointer drag_frame(ImVec2 press, ImVec2 at, ImVec2 delta, bool first, Modifiers mods = {}) {
    CanvasPointer p;
    p.primary_down = true;
    p.response.hovered = p.response.active = p.response.dragged = true;
    p.response.drag_started = first;
    p.response.press_origin = press;
    p.response.pointer = at;
    p.response.pointer_delta = delta;
    p.response.modifiers = mods;
    return p;
  }
  static CanvasPointer release_frame(ImVec2 at) {
    CanvasPointer p;
    p.response.hovered = p.response.drag_stopped = p.response.deactivated = true;
    p.response.pointer = at;
    return p;
  }
  static CanvasPointer click_frame(ImVec2 at, bool double_click = false, Modifiers mods = {}) {
    CanvasPointer p;
    p.response.hovered = true;
    p.response.clicked = true;
    p.response.double_clicked = double_click;
    p.response.pointer = at;
    p.response.modifiers = mods;
    p.click = true;
    return p;
  }
  void select(std::initializer_list<const char*> ids) {
    input.selection.clip_ids.clear();
    for (const char* id : ids) input.selection.clip_ids.insert(id);
  }
  template <class E>
  static std::vector<E> only(const CanvasOutput& out) {
    std::vector<E> found;
    for (const CanvasEvent& e : out.events) {
      if (const E* x = std::get_if<E>(&e)) found.push_back(*x);
    }
    return found;
  }
  // Runs a tool and carries its selection and handle into the next frame, as the
  // application does.
  CanvasOutput run(CanvasOutput (*tool)(const CanvasInput&, const CanvasPointer&, Painter&), const CanvasPointer& p) {
    painter = RecordingPainter{};
    CanvasOutput out = tool(input, p, painter);
    for (const auto& s : only<canvas_event::Select>(out)) input.selection = s.selection;
    input.handle = out.handle;
    return out;
  }

  core::Sequence sequence;
  render::SourceFrameSizes sizes{{"m", {1920, 1080}}};
  CanvasInput input;
  RecordingPainter painter;
};

TEST_F(CanvasModel, BodyDragSelectsFirstThenMovesByTheFrameFraction) {
  // The press on an unselected clip selects the picture on top; the first frame
  // carries the movement made before the drag threshold.
  CanvasOutput first = run(move_tool, drag_frame({500, 275}, {510, 280}, {2, 1}, true));
  ASSERT_EQ(first.events.size(), 2u);
  EXPECT_EQ(std::get<canvas_event::Select>(first.events[0]).selection.clip_ids, (std::set<std::string>{"c1"}));
  EXPECT_EQ(first.events[1], CanvasEvent(canvas_event::MoveBy{false, {10.0f / 800.0f, 5.0f / 450.0f}}));
  EXPECT_EQ(first.handle, CanvasHandle::Body);
  EXPECT_EQ(first.cursor, ImGuiMouseCursor_ResizeAll);

  // Later frames move by the pointer's own delta and select nothing more.
  const CanvasOutput later = run(move_tool, drag_frame({500, 275}, {518, 280}, {8, 0}, false));
  ASSERT_EQ(later.events.size(), 1u);
  EXPECT_EQ(later.events[0], CanvasEvent(canvas_event::MoveBy{true, {8.0f / 800.0f, 0.0f}}));

  EXPECT_TRUE(run(move_tool, release_frame({518, 280})).events.empty());
  EXPECT_EQ(input.handle, CanvasHandle::None);
}

TEST_F(CanvasModel, PressOnTheSelectionKeepsItUnlessAdditive) {
  select({"c1", "c2"});
  const CanvasOutput kept = run(move_tool, drag_frame({500, 275}, {510, 275}, {10, 0}, true));
  EXPECT_TRUE(only<canvas_event::Select>(kept).empty());
  EXPECT_EQ(only<canvas_event::MoveBy>(kept).size(), 1u);

  // Shift over empty canvas: the selection stays, nothing is grabbed.
  input.handle = CanvasHandle::None;
  const CanvasOutput empty = run(move_tool, drag_frame({50, 20}, {60, 20}, {10, 0}, true, {.shift = true}));
  EXPECT_EQ(input.selection.clip_ids, (std::set<std::string>{"c1", "c2"}));
  EXPECT_EQ(empty.handle, CanvasHandle::None);
  EXPECT_TRUE(only<canvas_event::MoveBy>(empty).empty());
}

// A corner or edge dragged 80 points right and 45 down from the bottom right: the
// frame factors are 1.1 across and 1.1 down for the corner, 1.1 across for the edge.
TEST_F(CanvasModel, HandleDragScalesWithTheAspectLockAndShiftTogglesIt) {
  struct Case {
    ImVec2 press, to;
    bool linked, shift;
    CanvasHandle handle;
    std::array<float, 2> scale;
  };
  const Case cases[] = {
      {{900, 500}, {980, 500}, true, false, CanvasHandle::BottomRightCorner, {1.05f, 1.05f}},  // mean of 1.1 and 1
      {{900, 500}, {980, 500}, true, true, CanvasHandle::BottomRightCorner, {1.1f, 1.0f}},
      {{900, 500}, {980, 500}, false, false, CanvasHandle::BottomRightCorner, {1.1f, 1.0f}},
      {{900, 500}, {980, 500}, false, true, CanvasHandle::BottomRightCorner, {1.05f, 1.05f}},
      {{900, 275}, {980, 320}, true, false, CanvasHandle::RightEdge, {1.1f, 1.1f}},  // an edge follows its own axis
      {{900, 275}, {980, 320}, false, false, CanvasHandle::RightEdge, {1.1f, 1.0f}},
      {{100, 50}, {20, 50}, true, false, CanvasHandle::TopLeftCorner, {1.05f, 1.05f}},
      {{900, 500}, {-5000, 500}, false, false, CanvasHandle::BottomRightCorner, {0.05f, 1.0f}},  // the scale floor
  };
  for (const Case& c : cases) {
    select({"c1"});
    input.handle = CanvasHandle::None;
    input.linked_scale = c.linked;
    const CanvasOutput out = run(move_tool, drag_frame(c.press, c.to, {0, 0}, true, {.shift = c.shift}));
    EXPECT_EQ(out.handle, c.handle) << c.to.x;
    const std::vector<canvas_event::Transform> t = only<canvas_event::Transform>(out);
    ASSERT_EQ(t.size(), 1u) << c.to.x;
    EXPECT_FALSE(t[0].continuing);
    EXPECT_NEAR(t[0].scale[0], c.scale[0], 1e-5) << c.to.x << " linked " << c.linked << " shift " << c.shift;
    EXPECT_NEAR(t[0].scale[1], c.scale[1], 1e-5) << c.to.x << " linked " << c.linked << " shift " << c.shift;
    // The opposite corner stays put: a bottom-right drag keeps the top left at the
    // frame's top left, a top-left drag keeps the bottom right.
    const float sign = c.handle == CanvasHandle::TopLeftCorner ? -1.0f : 1.0f;
    EXPECT_NEAR(t[0].position[0], sign * (t[0].scale[0] - 1.0f) / 2.0f, 1e-5) << c.to.x;
    if (c.handle != CanvasHandle::RightEdge) {
      EXPECT_NEAR(t[0].position[1], sign * (t[0].scale[1] - 1.0f) / 2.0f, 1e-5) << c.to.x;
    }
    EXPECT_TRUE(only<canvas_event::MoveBy>(out).empty());
  }
}

TEST_F(CanvasModel, HandlesOnlyOnOneUnrotatedClip) {
  struct Case {
    std::initializer_list<const char*> selected;
    float rotation;
    std::size_t squares;  // filled handle squares drawn
    CanvasHandle pressed;
  };
  for (const Case& c : {Case{{"c1"}, 0.0f, 8, CanvasHandle::BottomRightCorner},
                        Case{{"c1", "c2"}, 0.0f, 0, CanvasHandle::Body}, Case{{"c1"}, 30.0f, 0, CanvasHandle::Body}}) {
    sequence.tracks[0].clips.mut()[0].transform =
        core::Animatable<core::Transform>::constant(core::Transform{.rotation = c.rotation});
    select(c.selected);
    input.handle = CanvasHandle::None;
    const CanvasOutput out = run(move_tool, drag_frame({899, 499}, {905, 505}, {0, 0}, true));
    std::size_t squares = 0, outlines = 0;
    for (const RecordedShape& s : painter.shapes()) {
      squares += s.kind == ShapeKind::FillRect;
      outlines += s.kind == ShapeKind::Polyline;
    }
    EXPECT_EQ(squares, c.squares) << c.selected.size() << " " << c.rotation;
    EXPECT_EQ(outlines, c.rotation != 0.0f ? 1u : 0u);
    EXPECT_EQ(out.handle, c.pressed) << c.selected.size() << " " << c.rotation;
  }
}

TEST_F(CanvasModel, CropHandlesMoveTheirSidesAndKeepTheSmallestSpan) {
  struct Case {
    core::Rect before;
    ImVec2 press, to;
    CanvasHandle handle;
    core::Rect after;
  };
  // Picture units: x = (px - 100) / 800, y = (py - 50) / 450.
  const Case cases[] = {
      {{0, 0, 1, 1}, {100, 275}, {300, 275}, CanvasHandle::LeftEdge, {0.25f, 0, 0.75f, 1}},
      {{0, 0, 1, 1}, {900, 275}, {700, 275}, CanvasHandle::RightEdge, {0, 0, 0.75f, 1}},
      {{0, 0, 1, 1}, {500, 50}, {500, 140}, CanvasHandle::TopEdge, {0, 0.2f, 1, 0.8f}},
      {{0, 0, 1, 1}, {900, 500}, {700, 410}, CanvasHandle::BottomRightCorner, {0, 0, 0.75f, 0.8f}},
      // Pulled across the opposite side: 2% of the picture stays.
      {{0, 0, 1, 1}, {100, 275}, {2000, 275}, CanvasHandle::LeftEdge, {0.98f, 0, 0.02f, 1}},
      {{0.5f, 0, 0.5f, 1}, {900, 275}, {120, 275}, CanvasHandle::RightEdge, {0.5f, 0, 0.02f, 1}},
      // The window moves inside the picture and stops at its edge.
      {{0.25f, 0, 0.5f, 1}, {500, 275}, {1500, 275}, CanvasHandle::Body, {0.5f, 0, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    sequence.tracks[0].clips.mut()[0].crop = core::Animatable<core::Rect>::constant(c.before);
    select({"c1"});
    input.handle = CanvasHandle::None;
    const CanvasOutput out = run(crop_tool, drag_frame(c.press, c.to, {0, 0}, true));
    EXPECT_EQ(out.handle, c.handle) << c.to.x;
    const std::vector<canvas_event::Crop> crops = only<canvas_event::Crop>(out);
    ASSERT_EQ(crops.size(), 1u) << c.to.x;
    EXPECT_NEAR(crops[0].rect.x, c.after.x, 1e-5) << c.to.x;
    EXPECT_NEAR(crops[0].rect.y, c.after.y, 1e-5) << c.to.x;
    EXPECT_NEAR(crops[0].rect.width, c.after.width, 1e-5) << c.to.x;
    EXPECT_NEAR(crops[0].rect.height, c.after.height, 1e-5) << c.to.x;
  }
}

TEST_F(CanvasModel, CropDragContinuesByTheDeltaUntilReleased) {
  sequence.tracks[0].clips.mut()[0].crop = core::Animatable<core::Rect>::constant(core::Rect{0.25f, 0, 0.5f, 1});
  select({"c1"});
  run(crop_tool, drag_frame({500, 275}, {520, 275}, {20, 0}, true));
  const CanvasOutput later = run(crop_tool, drag_frame({500, 275}, {600, 275}, {80, 0}, false));
  const std::vector<canvas_event::Crop> crops = only<canvas_event::Crop>(later);
  ASSERT_EQ(crops.size(), 1u);
  EXPECT_TRUE(crops[0].continuing);
  EXPECT_NEAR(crops[0].rect.x, 0.35f, 1e-6);  // the stored crop plus this frame's 80 points
  run(crop_tool, release_frame({600, 275}));
  EXPECT_EQ(input.handle, CanvasHandle::None);
}

TEST_F(CanvasModel, DoubleClicksSwitchTools) {
  // On a clip: it is selected and the crop tool opens.
  const CanvasOutput on_clip = run(move_tool, click_frame({500, 275}, true));
  ASSERT_EQ(on_clip.events.size(), 2u);
  EXPECT_EQ(std::get<canvas_event::Select>(on_clip.events[0]).selection.clip_ids, (std::set<std::string>{"c1"}));
  EXPECT_EQ(on_clip.events[1], CanvasEvent(canvas_event::UseCropTool{}));

  // On empty canvas: no tool change, and the selection goes as a click's would.
  const CanvasOutput empty = run(move_tool, click_frame({50, 550}, true));
  EXPECT_TRUE(only<canvas_event::UseCropTool>(empty).empty());
  EXPECT_TRUE(input.selection.clip_ids.empty());

  // In the crop tool, a double click on the picture goes back to moving.
  select({"c1"});
  const CanvasOutput back = run(crop_tool, click_frame({500, 275}, true));
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_EQ(back.events[0], CanvasEvent(canvas_event::UseMoveTool{}));
}

TEST_F(CanvasModel, OnlyARealClickSelects) {
  select({"c1"});
  CanvasPointer after_drag = click_frame({50, 550});
  after_drag.click = false;  // the release that ended a drag
  EXPECT_TRUE(run(move_tool, after_drag).events.empty());
  EXPECT_TRUE(only<canvas_event::Select>(run(move_tool, click_frame({50, 550}, false, {.shift = true}))).size() == 1u);
  EXPECT_EQ(input.selection.clip_ids, (std::set<std::string>{"c1"}));  // additive keeps it
  run(move_tool, click_frame({50, 550}));
  EXPECT_TRUE(input.selection.clip_ids.empty());
  // With nothing selected the crop tool senses the whole canvas and a click selects.
  ASSERT_TRUE(crop_tool_area(input).has_value());
  EXPECT_EQ(crop_tool_area(input)->id, "crop_canvas_click");
  run(crop_tool, click_frame({500, 275}));
  EXPECT_EQ(input.selection.clip_ids, (std::set<std::string>{"c1"}));
  EXPECT_EQ(crop_tool_area(input)->id, "crop_direct_drag");
}

}  // namespace
}  // namespace quarn::ui
