#pragma once
// The two tools of the Preview canvas, drawn over the composed picture.

#include "quarn/render/canvas/preview_canvas.hpp"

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

void move_tool_ui(const CanvasContext& ctx);
void crop_tool_ui(const CanvasContext& ctx);

}  // namespace quarn::ui
