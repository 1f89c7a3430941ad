#pragma once
// The two tools of the Preview canvas on the application, drawn over the composed
// picture: the toolkit's input goes to the model (canvas_model.hpp), its events come
// back as edits of the document and the view.

#include <imgui.h>

#include "quarn/render/canvas/preview_canvas.hpp"
#include "quarn/ui/panes/preview/canvas_model.hpp"

namespace quarn::core {
struct Sequence;
}

namespace quarn::ui {

class App;

struct CanvasContext {
  App& app;
  const core::Sequence& sequence;
  render::CanvasBox canvas;  // the pane below the toolbar
  render::CanvasBox image;   // the fitted, zoomed and panned frame
};

void move_tool_ui(const CanvasContext& ctx, Painter& painter);
void crop_tool_ui(const CanvasContext& ctx, Painter& painter);

}  // namespace quarn::ui
