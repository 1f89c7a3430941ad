/*
 * Lays out the preview pane and runs its frame: toolbar, shortcut keys, zoom and pan, the picture,
 * the safe areas, then the active canvas tool. The order carries meaning, since the picture's
 * rectangle is settled only after wheel and middle-button input, and the safe areas and tools are
 * then placed from that same rectangle. Zoom, pan, the panning flag and the chosen tool live in
 * the view state between frames. Without a texture, a sequence size or room for a canvas, it stops
 * early and no tool runs.
 */
#include "quarn/ui/panes/preview/preview_tab.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/preview_surface.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/panes/preview/preview_canvas_tools.hpp"
#include "quarn/ui/shared_widgets/small_widgets.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// ImGui counts wheel notches; the zoom rate is per point of scrolling.
constexpr float kPointsPerWheelStep = 50.0f;

bool modal_open(const DialogFlags& d) {
  return d.unsaved_changes || d.disarm_keyframes || d.discard_changes || d.settings || d.update_dialog || d.hub ||
         d.recover || d.about;
}

// Nothing is switched while keyboard_focused holds. The false arguments turn key repeat off, so
// holding a key counts once.
void tool_keys(App& app) {
  if (keyboard_focused()) return;
  // Tested after C, so C and V in one frame end in Move.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false)) app.view.preview_tool = PreviewTool::Crop;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_V), false) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    app.view.preview_tool = PreviewTool::Move;
  }
}

float pixels_per_point() {
  const float s = ImGui::GetIO().DisplayFramebufferScale.x;
  // A scale of zero or less would make the render height useless, so it counts as 1.
  return s > 0.0f ? s : 1.0f;
}

void draw_safe_areas(Painter& painter, const render::CanvasBox& image, const render::CanvasBox& canvas,
                     const core::SafeAreas& safe) {
  // Clipped to the overlap of image and canvas, because a zoomed image can reach far outside the
  // pane.
  painter.push_clip({ImVec2(std::max(image.left, canvas.left), std::max(image.top, canvas.top)),
                     ImVec2(std::min(image.right, canvas.right), std::min(image.bottom, canvas.bottom))});
  // f is the share of the picture kept on each axis, with the rest split between opposite sides:
  // 0.9 on a 1000 by 500 image insets by 50 and 25.
  const auto inset = [&](float f, ImU32 colour) {
    const float dx = (1.0f - f) / 2.0f * (image.right - image.left);
    const float dy = (1.0f - f) / 2.0f * (image.bottom - image.top);
    // A one-point stroke centred on the inset rectangle's edge.
    painter.stroke_rect({ImVec2(image.left + dx - 0.5f, image.top + dy - 0.5f),
                         ImVec2(image.right - dx + 0.5f, image.bottom - dy + 0.5f)},
                        0.5f, 1.0f, colour);
  };
  inset(safe.action_safe, IM_COL32(120, 200, 120, 255));
  inset(safe.title_safe, IM_COL32(220, 200, 100, 255));
  painter.pop_clip();
}

}  // namespace

void preview_tab_ui(App& app) {
  ViewState& view = app.view;
  const core::Sequence* sequence = app.active_sequence();
  const std::uint32_t seq_w = sequence ? sequence->target.resolution.width : 0;
  const std::uint32_t seq_h = sequence ? sequence->target.resolution.height : 0;

  // Measured before the toolbar is laid out, so these bounds cover the whole pane, toolbar
  // included.
  const ImVec2 pane_min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 pane_max(pane_min.x + avail.x, pane_min.y + avail.y);
  // Without a sequence both sizes are 0; raising them to 1 gives a square aspect instead of a
  // division by zero.
  const float aspect =
      static_cast<float>(std::max<std::uint32_t>(seq_w, 1)) / static_cast<float>(std::max<std::uint32_t>(seq_h, 1));
  // The height of the picture fitted to the pane: in 800 by 600 points a 16:9 picture is limited
  // by its width, giving 450.
  float shown = std::min(avail.y, avail.x / aspect);
  if (std::isnan(shown)) shown = avail.y;
  const render::PreviewCanvas stored{{view.preview_pan[0], view.preview_pan[1]}, view.preview_zoom};
  // Converted to framebuffer pixels, so 450 points at a display scale of 2 and an effective zoom
  // of 1.5 asks for 1350. It is set before the surface is resized.
  view.preview_shown_height_px = shown * pixels_per_point() * stored.effective_zoom();
  resize_preview_surface(app);

  preview_toolbar_ui(app, pane_min, pane_max, seq_w, seq_h);
  tool_keys(app);

  if (app.rendering.preview_texture == nullptr) {
    const char* label = "No preview. Launch with a media file path.";
    const ImVec2 size = ImGui::CalcTextSize(label);
    const ImVec2 region = ImGui::GetContentRegionAvail();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The max keeps the label at the region's corner when the region is smaller than the text,
    // where centring would give a negative offset.
    ImGui::SetCursorScreenPos(
        ImVec2(at.x + std::max(0.0f, (region.x - size.x) / 2.0f), at.y + std::max(0.0f, (region.y - size.y) / 2.0f)));
    no_preview_label();
    return;
  }
  // This also covers a missing sequence, whose size reads as 0, so the sequence can be
  // dereferenced from here on.
  if (seq_w == 0 || seq_h == 0) return;

  const ImVec2 canvas_min = ImGui::GetCursorScreenPos();
  const ImVec2 canvas_size = ImGui::GetContentRegionAvail();
  if (canvas_size.x <= 0.0f || canvas_size.y <= 0.0f) return;
  const render::CanvasBox canvas{canvas_min.x, canvas_min.y, canvas_min.x + canvas_size.x,
                                 canvas_min.y + canvas_size.y};

  render::PreviewCanvas state = stored;
  // Clamping lets NaN through, so finiteness is tested first: 20 becomes 8, and NaN becomes 1.
  state.zoom = std::isfinite(state.zoom) ? std::clamp(state.zoom, 0.1f, 8.0f) : 1.0f;
  render::CanvasBox image = render::image_rect(state, canvas, seq_w, seq_h);

  const ImGuiIO& io = ImGui::GetIO();
  const bool inside = io.MousePos.x >= canvas.left && io.MousePos.x < canvas.right && io.MousePos.y >= canvas.top &&
                      io.MousePos.y < canvas.bottom;
  const bool over_canvas = !modal_open(view.dialogs) && inside;
  if (over_canvas && io.MouseWheel != 0.0f) {
    // The exponential makes equal turns equal ratios: one notch is exp(0.125), about 1.13, and one
    // notch back is its inverse, so the two cancel.
    state.fit_zoom(std::exp(io.MouseWheel * kPointsPerWheelStep * 0.0025f),
                   render::Point2{io.MousePos.x, io.MousePos.y}, canvas, seq_w, seq_h);
  }
  // Panning can start only over the canvas with no dialog open, but it then continues wherever the
  // pointer goes until the button is released.
  if (ImGui::IsMouseDown(ImGuiMouseButton_Middle) && over_canvas) view.preview_panning = true;
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Middle)) view.preview_panning = false;
  if (view.preview_panning) {
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) {
      // Measured again after the wheel step, because the pan limits depend on the picture's size
      // at the new zoom.
      const render::CanvasBox fitted = render::image_rect(state, canvas, seq_w, seq_h);
      state.pan = render::PreviewCanvas::clamp_pan({state.pan[0] + io.MouseDelta.x, state.pan[1] + io.MouseDelta.y},
                                                   canvas, fitted.size());
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  }
  // Final rectangle of the frame; drawing and hit-testing must both use this one, or handles would
  // drift from the picture while zooming or panning.
  image = render::image_rect(state, canvas, seq_w, seq_h);
  view.preview_pan[0] = state.pan[0];
  view.preview_pan[1] = state.pan[1];
  view.preview_zoom = state.zoom;

  DrawListPainter painter(ImGui::GetWindowDrawList());
  // A zoomed picture can be larger than the canvas, and without the clip it would paint over the
  // toolbar and neighbouring panes.
  painter.push_clip({ImVec2(canvas.left, canvas.top), ImVec2(canvas.right, canvas.bottom)});
  painter.fill_rect({ImVec2(canvas.left, canvas.top), ImVec2(canvas.right, canvas.bottom)}, 0.0f,
                    IM_COL32(16, 16, 16, 255));
  painter.image(static_cast<ImTextureID>(app.rendering.preview_texture),
                {ImVec2(image.left, image.top), ImVec2(image.right, image.bottom)}, ImVec2(0, 0), ImVec2(1, 1),
                IM_COL32_WHITE);
  painter.pop_clip();
  if (view.show_safe_areas) draw_safe_areas(painter, image, canvas, sequence->target.safe_areas);

  const CanvasContext ctx{app, *sequence, canvas, image};
  // Read after the toolbar and keys, so their switch takes effect in this frame. A switch made by
  // a tool's own event shows in the next one.
  if (view.preview_tool == PreviewTool::Move) {
    move_tool_ui(ctx, painter);
  } else {
    crop_tool_ui(ctx, painter);
  }
  // The canvas area is reserved in the layout whatever the tools added.
  ImGui::SetCursorScreenPos(ImVec2(canvas.left, canvas.bottom));
  // ImGui extends a window's content for submitted items, not for a bare cursor move, so an empty
  // item marks the spot.
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace quarn::ui
