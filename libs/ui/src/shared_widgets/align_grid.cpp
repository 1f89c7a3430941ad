/*
 * Draws three rows of three buttons that move the selected clips to an edge, a corner or the
 * centre of the frame. A click travels up as an optional position: align_row gets it from
 * align_position, and align_grid hands it to the editor state once that row is drawn.
 */
#include "quarn/ui/shared_widgets/align_grid.hpp"

#include <imgui.h>

#include "quarn/ui/pane_widgets/icon_buttons.hpp"

namespace quarn::ui {
namespace {
// Indexed by the anchor's value, so the order must match core::Anchor.
constexpr std::array<const char*, 9> kHover = {"Align top left",    "Align top",    "Align top right",
                                               "Align left",        "Align center", "Align right",
                                               "Align bottom left", "Align bottom", "Align bottom right"};
}

std::array<float, 2> anchor_fractions(core::Anchor anchor) noexcept {
  const int i = static_cast<int>(anchor);
  // Anchors count row by row from the top left: value 5 is column 2, row 1, so the fractions are
  // 1.0 and 0.5.
  return {static_cast<float>(i % 3) * 0.5f, static_cast<float>(i / 3) * 0.5f};
}

std::array<float, 2> align_position(const AlignInputs& in, core::Anchor anchor) noexcept {
  const auto [fx, fy] = anchor_fractions(anchor);
  const core::Rect& f = in.fitted;
  const core::Rect& c = in.crop;
  const float sx = in.scale[0], sy = in.scale[1];
  // The free space times the fraction, less where the visible left edge lies at position zero;
  // scaling is about the centre, hence the half. An uncropped picture of width 1 at x 0, scaled by
  // 0.5 and aligned right, gives 0.5 * 1 - 0.25 = 0.25.
  const float x = (1 - f.width * sx * c.width) * fx - (c.x * f.width * sx + (1 - sx) * f.width * 0.5f + f.x);
  const float y = (1 - f.height * sy * c.height) * fy - (c.y * f.height * sy + (1 - sy) * f.height * 0.5f + f.y);
  return {x, y};
}

std::optional<std::array<float, 2>> align_row(const AlignInputs& in, std::array<core::Anchor, 3> anchors) {
  std::optional<std::array<float, 2>> out;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const core::Anchor a = anchors[i];
    if (icon_button_sized(icon_for(a), 26.0f, 20.0f, kHover[static_cast<int>(a)], false).clicked) {
      out = align_position(in, a);
    }
  }
  return out;
}

void align_grid(core::EditorState& state, const AlignInputs& in) {
  using A = core::Anchor;
  const std::array<std::array<A, 3>, 3> rows = {{{A::TopLeft, A::TopCenter, A::TopRight},
                                                 {A::CenterLeft, A::Center, A::CenterRight},
                                                 {A::BottomLeft, A::BottomCenter, A::BottomRight}}};
  for (const auto& anchors : rows) {
    // Each row as wide as the region and as high as a standard widget.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    const auto pos = align_row(in, anchors);
    // Stepping from the row's start by the frame height keeps the spacing independent of the
    // 20-high buttons.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height + ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));
    if (pos) core::set_selected_clips_position(state, *pos);
  }
}

}  // namespace quarn::ui
