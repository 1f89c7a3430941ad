// The canvas tools on the application: the toolkit's report of the sensing area in,
// the model's events applied to the document and the view.
#include "quarn/ui/panes/preview/preview_canvas_tools.hpp"

#include <imgui.h>

#include "quarn/core/edit/commands.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/editor_command.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// Gathers one frame's view of the application for a tool. The scene holds pointers into the
// project and media state, so the result must not be kept beyond the frame. The handle is passed
// in because each tool stores its own.
CanvasInput canvas_input(const CanvasContext& ctx, render::CanvasHandle handle) {
  App& app = ctx.app;
  return CanvasInput{
      .scene = {&ctx.sequence, &app.project().media_bin, &app.media.picture_sizes,
                app.rendering.text ? &*app.rendering.text : nullptr},
      .canvas = ctx.canvas,
      .image = ctx.image,
      .selection = selection_of(app.edit, app.document),
      .playhead = app.edit.playhead,
      .linked_scale = app.view.linked_scale,
      .panning = app.view.preview_panning,
      .handle = handle,
  };
}

CanvasPointer sense(const CanvasSenseArea& area) {
  // The area is sensed at the layout cursor, so the cursor has to be moved to its corner first.
  ImGui::SetCursorScreenPos(ImVec2(area.box.left, area.box.top));
  CanvasPointer p;
  p.response = sense_rect(area.id, ImVec2(area.box.right - area.box.left, area.box.bottom - area.box.top));
  p.primary_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  const ImGuiIO& io = ImGui::GetIO();
  // A release counts as a click only if the pointer never strayed as far as the drag threshold.
  // With a threshold of 6, a press that wandered 7 points and came back has 49 against 36 and is
  // refused. ImGui keeps the distance squared, hence the squared threshold.
  p.click = p.response.clicked && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
  return p;
}

void apply(App& app, const CanvasOutput& out) {
  // Order matters: the drag commands name no clips and act on the current selection, so a Select
  // pushed earlier in the same frame must be applied before them.
  for (const CanvasEvent& e : out.events) {
    if (const auto* s = std::get_if<canvas_event::Select>(&e)) {
      set_selection(app.edit, app.document, s->selection);
    } else if (std::holds_alternative<canvas_event::UseCropTool>(e)) {
      app.view.preview_tool = PreviewTool::Crop;
    } else if (std::holds_alternative<canvas_event::UseMoveTool>(e)) {
      app.view.preview_tool = PreviewTool::Move;
    } else if (const auto* m = std::get_if<canvas_event::MoveBy>(&e)) {
      run_editor_command(app.edit, [&](core::EditorState& st) {
        // The offset is a step to add, whereas the transform and crop events below carry finished
        // values.
        core::drag_selected_clips_position_on_canvas(st, m->continuing, m->offset);
      });
    } else if (const auto* t = std::get_if<canvas_event::Transform>(&e)) {
      run_editor_command(app.edit, [&](core::EditorState& st) {
        core::drag_selected_clips_transform_on_canvas(st, t->continuing, t->position, t->scale);
      });
    } else if (const auto* c = std::get_if<canvas_event::Crop>(&e)) {
      run_editor_command(app.edit, [&](core::EditorState& st) {
        core::drag_selected_clips_crop_on_canvas(st, c->continuing, c->rect);
      });
    }
  }
  if (out.cursor) ImGui::SetMouseCursor(*out.cursor);
}

}  // namespace

// The handle goes back into the view state because the input is rebuilt every frame and would
// otherwise forget which handle a drag began on.
void move_tool_ui(const CanvasContext& ctx, Painter& painter) {
  const CanvasInput input = canvas_input(ctx, ctx.app.view.move_handle);
  const CanvasPointer pointer = sense(move_tool_area(input));
  const CanvasOutput out = move_tool(input, pointer, painter);
  ctx.app.view.move_handle = out.handle;
  apply(ctx.app, out);
}

void crop_tool_ui(const CanvasContext& ctx, Painter& painter) {
  const CanvasInput input = canvas_input(ctx, ctx.app.view.crop_handle);
  const std::optional<CanvasSenseArea> area = crop_tool_area(input);
  // Without an area nothing is sensed, but crop_tool still runs with an empty pointer.
  const CanvasPointer pointer = area ? sense(*area) : CanvasPointer{};
  const CanvasOutput out = crop_tool(input, pointer, painter);
  ctx.app.view.crop_handle = out.handle;
  apply(ctx.app, out);
}

}  // namespace quarn::ui
