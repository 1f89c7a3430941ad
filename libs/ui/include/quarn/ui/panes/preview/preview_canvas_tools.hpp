#pragma once
// The two tools of the Preview canvas, drawn over the composed picture.

#include <imgui.h>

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

void move_tool_ui(const CanvasContext& ctx);
void crop_tool_ui(const CanvasContext& ctx);

}  // namespace quarn::ui
