// The title bar row: menu bar on the left, the drag area with the title in the
// middle, the window buttons on the right.
#include "quarn/ui/chrome/titlebar.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/menus.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "shell/window_command.hpp"

namespace quarn::ui {
namespace {

HitRect hit(ScreenRect r) { return {r.min.x, r.min.y, r.max.x, r.max.y}; }

}  // namespace

// Without a project path, info.path stays unset, and draw_titlebar_row then shows no tooltip and
// logs an empty one.
TitleInfo title_info(const std::optional<std::filesystem::path>& project_path, bool dirty) {
  TitleInfo info;
  info.dirty = dirty;
  if (!project_path) {
    info.name = "untitled";
    return info;
  }
  info.name = project_path->filename().string();
  info.path = project_path->string();
  return info;
}

std::string title_text(const TitleInfo& info) { return info.dirty ? "\u2022 " + info.name : info.name; }

// Clamping keeps the result inside the row even when the sides overlap. In a row from 0 to 800
// with the menu ending at 300 and the buttons starting at 700, the area is 300 to 700. If the menu
// ends at 750, the right edge is raised to 750 as well and there is no area.
std::optional<ScreenRect> drag_area_between(ScreenRect row, ScreenRect left_side, ScreenRect right_side) {
  const float left = std::clamp(left_side.max.x, row.min.x, row.max.x);
  const float right = std::clamp(right_side.min.x, left, row.max.x);
  if (right <= left || row.max.y <= row.min.y) return std::nullopt;
  return ScreenRect{{left, row.min.y}, {right, row.max.y}};
}

std::optional<ScreenRect> draw_titlebar_row(Editor& app, const TitleInfo& info, ScreenRect row, const FrameInput& input,
                                            LogoTextures* logos) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = row.max.y - row.min.y;
  const TitlebarMode mode =
      app.view.titlebar == ViewState::TitlebarMode::Custom ? TitlebarMode::Custom : TitlebarMode::Native;
  // The buttons come first because their left edge limits how wide the menu bar may be.
  const float buttons_left = window_buttons(mode, input.window, row.max.x, row.min.y, height, input);
  const ScreenRect right_side{{buttons_left, row.min.y}, {row.max.x, row.max.y}};
  // With a row from 0 to 800, buttons starting at 700 and a spacing of 8, the menu bar gets 800 -
  // 100 - 8 = 692. The lower bound of zero covers a window narrower than its buttons.
  const float left_width = std::max(0.0f, (row.max.x - row.min.x) - (row.max.x - buttons_left) - style.ItemSpacing.x);
  const ScreenRect left_side = main_menu_bar(app, {{row.min.x, row.min.y}, {row.min.x + left_width, row.max.y}}, logos);

  const auto area = drag_area_between(row, left_side, right_side);
  if (!area) return std::nullopt;
  ImGui::SetCursorScreenPos(ImVec2(area->min.x, area->min.y));
  // ImGui asserts that an invisible button has a size other than zero, which holds because
  // drag_area_between returns only areas with positive width and height.
  const bool pressed =
      ImGui::InvisibleButton(kTitlebarDragId, ImVec2(area->max.x - area->min.x, area->max.y - area->min.y));
  const Response drag = last_item_response(pressed, false);
  log_last_item(kTitlebarDragId, info.path ? *info.path : std::string_view{}, false);
  // Only a drag past the threshold goes to the window manager, so both presses of a
  // double click stay here.
  if (drag.double_clicked) {
    send_window_command(input, input.window.maximized ? WindowCommand::restore : WindowCommand::maximize);
  } else if (drag.drag_started && input.commands) {
    // The commands pointer may be null, and then neither a drag nor the drag rectangle below is
    // passed on.
    input.commands->drag = WindowDrag{std::nullopt, drag.press_origin.x, drag.press_origin.y};
  }
  if (info.path && drag.hovered) ImGui::SetTooltip("%s", info.path->c_str());
  if (input.commands) input.commands->hit.drag = hit(*area);

  const std::string title = title_text(info);
  // The title aims for the middle of the whole row, not of the drag area, and its anchor is then
  // kept inside the area. With a row from 0 to 800 and an area from 450 to 700, the anchor moves
  // from 400 to 450. The clip keeps long text off the menus and buttons.
  const float x = std::min(area->max.x, std::max(area->min.x, (row.min.x + row.max.x) * 0.5f));
  DrawListPainter painter(ImGui::GetWindowDrawList());
  painter.push_clip({ImVec2(area->min.x, area->min.y), ImVec2(area->max.x, area->max.y)});
  painter.text(ImVec2(x, (row.min.y + row.max.y) * 0.5f), TextAnchor::Center, title, 12.0f,
               ImGui::GetColorU32(info.dirty ? ImGuiCol_Text : ImGuiCol_TextDisabled));
  painter.pop_clip();
  return area;
}

// The hover text is also the ImGui ID and the logged name, so two buttons in the same ID scope
// must not share it.
Response window_button(Icon icon, bool close_style, const char* hover) {
  const float height = std::max(ImGui::GetContentRegionAvail().y, kTitlebarHeight);
  const bool activated = ImGui::InvisibleButton(hover, ImVec2(kWindowButtonWidth, height));
  const bool hovered = ImGui::IsItemHovered();
  // An item can be active without the mouse, for instance through keyboard navigation, so the
  // pressed look also asks for the left button.
  const bool pressed = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  log_last_item(hover, hover, false);
  if (hovered) ImGui::SetTooltip("%s", hover);
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  if (ImGui::IsItemVisible()) {
    ImU32 fill = 0, ink = 0;
    // Pressed is tested before hovered because a button held under the pointer is both.
    if (close_style && pressed) {
      fill = IM_COL32(190, 55, 55, 255), ink = IM_COL32_WHITE;
    } else if (close_style && hovered) {
      fill = IM_COL32(230, 80, 80, 255), ink = IM_COL32_WHITE;
    } else {
      fill = ImGui::GetColorU32(pressed ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_WindowBg);
      ink = ImGui::GetColorU32(ImGuiCol_Text);
    }
    DrawListPainter painter(ImGui::GetWindowDrawList());
    painter.fill_rect({min, max}, 0.0f, fill);
    paint_icon(painter, {min, max}, ink, fill, icon);
  }
  return last_item_response(activated, false);
}

// The result is the left edge of the space taken. In native mode that is the right edge itself, so
// draw_titlebar_row sees a right side of zero width.
float window_buttons(TitlebarMode mode, const WindowState& window, float right, float top, float /*height*/,
                     const FrameInput& input) {
  if (mode != TitlebarMode::Custom) return right;
  // The factor must match the number of buttons drawn below, or the row would end short of the
  // right edge or run past it.
  const float left = right - 3 * kWindowButtonWidth;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  if (window_button(Icon::Minimize, false, "Minimize").clicked) send_window_command(input, WindowCommand::minimize);
  ImGui::SameLine(0, 0);
  // Read once so that the icon, the label and the command sent on a click agree.
  const bool max = window.maximized;
  if (window_button(max ? Icon::Restore : Icon::Maximize, false, max ? "Restore" : "Maximize").clicked)
    send_window_command(input, max ? WindowCommand::restore : WindowCommand::maximize);
  ImGui::SameLine(0, 0);
  if (window_button(Icon::Close, true, "Close").clicked) send_window_command(input, WindowCommand::request_close);
  ImGui::PopStyleVar();
  return left;
}

}  // namespace quarn::ui
