#pragma once
// The Preview canvas's two tools as a model: each frame they read a copy of what they
// need (the scene, the selection, the playhead, the gesture's handle) and what the
// pointer did, draw their outlines and handles through a `Painter`, and return the
// events of the gestures. They never edit the document, so every gesture is tested
// on a recording painter without a window.

#include <array>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"
#include "quarn/render/canvas/preview_canvas.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/timeline/selection.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

struct CanvasInput {
  render::CanvasScene scene;  // its sequence is required
  render::CanvasBox canvas;   // the pane below the toolbar
  render::CanvasBox image;    // the fitted, zoomed and panned frame
  Selection selection;
  core::Time playhead;
  bool linked_scale = true;
  bool panning = false;  // the middle button pans the canvas: no hover cursor
  // The handle the running drag holds (the tool's own: move or crop).
  render::CanvasHandle handle = render::CanvasHandle::None;
};

// What the toolkit reported for the tool's sensing area this frame, read once.
struct CanvasPointer {
  Response response;
  bool primary_down = false;
  // A press and release that never passed the drag threshold (the toolkit reports the
  // release after a drag as a click too).
  bool click = false;
};

namespace canvas_event {

// The selection after a click or a press on the canvas.
struct Select {
  Selection selection;
  friend bool operator==(const Select&, const Select&) = default;
};
struct UseCropTool {
  friend bool operator==(const UseCropTool&, const UseCropTool&) = default;
};
struct UseMoveTool {
  friend bool operator==(const UseMoveTool&, const UseMoveTool&) = default;
};
// The selected clips moved by a fraction of the frame.
struct MoveBy {
  bool continuing = false;
  std::array<float, 2> offset{0.0f, 0.0f};
  friend bool operator==(const MoveBy&, const MoveBy&) = default;
};
// The one selected clip's position and scale after a handle drag.
struct Transform {
  bool continuing = false;
  std::array<float, 2> position{0.0f, 0.0f};
  std::array<float, 2> scale{1.0f, 1.0f};
  friend bool operator==(const Transform&, const Transform&) = default;
};
struct Crop {
  bool continuing = false;
  core::Rect rect;
  friend bool operator==(const Crop&, const Crop&) = default;
};

}  // namespace canvas_event

using CanvasEvent = std::variant<canvas_event::Select, canvas_event::UseCropTool, canvas_event::UseMoveTool,
                                 canvas_event::MoveBy, canvas_event::Transform, canvas_event::Crop>;

struct CanvasOutput {
  std::vector<CanvasEvent> events;
  render::CanvasHandle handle = render::CanvasHandle::None;  // the drag's handle from now on
  std::optional<ImGuiMouseCursor> cursor;
};

// Where a tool takes the pointer, and the id it senses under.
struct CanvasSenseArea {
  std::string_view id;
  render::CanvasBox box;
};

// The move tool senses the whole canvas.
CanvasSenseArea move_tool_area(const CanvasInput& input);
// The crop tool: the whole canvas with nothing selected, else the selected clip's full
// picture grown by 8 points inside the canvas; none when that is empty.
std::optional<CanvasSenseArea> crop_tool_area(const CanvasInput& input);

CanvasOutput move_tool(const CanvasInput& input, const CanvasPointer& pointer, Painter& painter);
CanvasOutput crop_tool(const CanvasInput& input, const CanvasPointer& pointer, Painter& painter);

// Where the move tool's scale readout of `size` goes: the left edge of the clip's
// outline, above both the outline and the picture, else below both, so that it covers
// neither; when the canvas has no room for either, inside the outline's top-left corner
// on a backdrop.
struct ReadoutPlace {
  ImVec2 at;
  bool backdrop = false;
};
[[nodiscard]] ReadoutPlace readout_place(const render::CanvasBox& canvas, const render::CanvasBox& picture,
                                         const render::CanvasBox& outline, ImVec2 size);

}  // namespace quarn::ui
