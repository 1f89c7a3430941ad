/*
 * Draws the preview's single row of controls: tool choice, preview resolution, proxy quality and
 * zoom. Each widget is handled as it is drawn, so a change affects the widgets after it in the
 * same frame and those before it only in the next. Calls that refer to the last item, for hovering
 * or logging, have to follow their widget directly.
 */
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/preview/preview_tab.hpp"
#include "quarn/ui/settings_ui/choice_menus.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

void caption(std::string_view text) {
  // Lowers the small text to the baseline of the framed buttons and combos it shares the row with.
  ImGui::AlignTextToFramePadding();
  ui::text(text, 11.0f, true);
  ImGui::SameLine();
}

void separator() {
  ImGui::SameLine();
  ImGui::TextDisabled("|");
  ImGui::SameLine();
}

}  // namespace

void preview_toolbar_ui(App& app, ImVec2 pane_min, ImVec2 pane_max, std::uint32_t width, std::uint32_t height) {
  ViewState& view = app.view;
  caption("Tool:");
  if (button("Move (V)", ImVec2(0, 0), {}, view.preview_tool == PreviewTool::Move).clicked) {
    view.preview_tool = PreviewTool::Move;
  }
  ImGui::SameLine();
  // Compared after the Move button has acted, so a click on Move clears this highlight at once,
  // while a click on Crop leaves Move lit until the next frame.
  if (button("Crop (C)", ImVec2(0, 0), {}, view.preview_tool == PreviewTool::Crop).clicked) {
    view.preview_tool = PreviewTool::Crop;
  }
  if (view.preview_tool == PreviewTool::Crop) {
    separator();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(120, 220, 120, 255));
    // The click is held in a variable so that the pushed colour is popped whether or not the
    // button was pressed.
    const bool done = button("Done Cropping").clicked;
    ImGui::PopStyleColor();
    if (done) view.preview_tool = PreviewTool::Move;
  }

  separator();
  caption("Preview:");
  ImGui::SetNextItemWidth(64.0f);
  // BeginCombo takes a null-terminated string, so the label is copied into one that outlives the
  // call.
  const std::string shown(core::settings::display_label(view.preview_resolution));
  const bool open = ImGui::BeginCombo("##preview_resolution", shown.c_str());
  // Called before the menu adds items of its own, which would then be the last item.
  log_last_item("preview_resolution", {}, false);
  // EndCombo may be called only when BeginCombo returned true.
  if (open) {
    preview_resolution_menu(view.preview_resolution);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  text(fmt::format("{}x{}", view.preview_width, view.preview_height), 11.0f, true);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Pixels the preview is rendered at. Export always uses the sequence resolution, and lowering this changes "
        "sharpness only \xe2\x80\x94 never where a clip, crop or title lands.");
  }

  separator();
  caption("Proxy:");
  ImGui::SetNextItemWidth(70.0f);
  const std::string proxy(core::settings::display_label(app.media.proxy.quality));
  const std::string_view proxy_hover = proxy_quality_hover(app.media.proxy.quality);
  const bool proxy_open = ImGui::BeginCombo("##proxy_quality", proxy.c_str());
  // The hint is held back while the menu is open, so it doesn't cover the choices.
  if (ImGui::IsItemHovered() && !proxy_open) {
    // The view carries its own length and needn't end in a null. Passing it as an argument also
    // keeps a percent sign in it from being read as a format.
    ImGui::SetTooltip("%.*s", static_cast<int>(proxy_hover.size()), proxy_hover.data());
  }
  log_last_item("proxy_quality", proxy_hover, false);
  if (proxy_open) {
    proxy_quality_menu(app);
    ImGui::EndCombo();
  }

  separator();
  caption("Zoom:");
  render::PreviewCanvas canvas{{view.preview_pan[0], view.preview_pan[1]}, view.preview_zoom};
  const render::CanvasBox pane{pane_min.x, pane_min.y, pane_max.x, pane_max.y};
  if (icon_button_sized(Icon::Minus, 20.0f, 18.0f, "Zoom out", false).clicked) {
    canvas.fit_zoom(0.8f, std::nullopt, pane, width, height);
  }
  ImGui::SameLine();
  const std::string percent = fmt::format("{:.0f}%", canvas.zoom * 100.0f);
  // At least 44 wide, and wider for long figures: text of 40 with padding of 4 on each side gives
  // 48.
  const float w = std::max(44.0f, ImGui::CalcTextSize(percent.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x);
  if (button(percent + "##zoom", ImVec2(w, 0),
             "Zoom, as a percentage of fitting the pane. Click to fit. Scroll over the preview to zoom, middle-drag to "
             "pan.")
          .clicked) {
    // Zoom is relative to the fitted size, so 1 with no pan is the fit.
    canvas.pan = {0, 0};
    canvas.zoom = 1.0f;
  }
  ImGui::SameLine();
  if (icon_button_sized(Icon::Plus, 20.0f, 18.0f, "Zoom in", false).clicked) {
    // The inverse of the Zoom out factor, as 0.8 x 1.25 = 1.
    canvas.fit_zoom(1.25f, std::nullopt, pane, width, height);
  }
  view.preview_pan[0] = canvas.pan[0];
  view.preview_pan[1] = canvas.pan[1];
  view.preview_zoom = canvas.zoom;
}

}  // namespace quarn::ui
