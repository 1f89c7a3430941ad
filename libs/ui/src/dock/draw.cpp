// The dock's drawing: our own tab rows (so that drag-out, middle click and the
// context menu are ours), separators, floating windows and the drop of a dragged tab.
#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/dock/tab_widths.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

ScreenRect to_rect(ImVec2 a, ImVec2 b) { return {{a.x, a.y}, {b.x, b.y}}; }
ImVec2 lo(const ScreenRect& r) { return {r.min.x, r.min.y}; }
ImVec2 hi(const ScreenRect& r) { return {r.max.x, r.max.y}; }

// What the drawing functions share during one draw_dock call. The surface index selects the tree
// that node indices refer to, so it must be set before draw_node is entered for another surface.
struct Pass {
  DockLayout& dock;
  DockInteraction& interaction;
  const DockHooks& hooks;
  std::size_t surface = 0;
};

float tab_row_height() { return ImGui::GetFrameHeight(); }

// Declared ahead because draw_split and draw_node call each other.
void draw_node(Pass& pass, std::size_t index, ScreenRect rect);

void draw_tab_row(Pass& pass, std::size_t index, DockLeaf& leaf, ScreenRect row) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(lo(row), hi(row), ImGui::GetColorU32(ImGuiCol_TitleBg));
  std::vector<float> natural;
  for (Pane p : leaf.tabs) natural.push_back(ImGui::CalcTextSize(pane_title(p).data()).x + 2 * style.FramePadding.x);
  // Every tab stays in sight: a row too narrow for them shrinks the widest first.
  const std::vector<float> widths = fit_tab_widths(natural, row.width(), 1.0f);
  // Each tab counts one pixel of gap after it. If the total comes to 243 in a row of 200, the
  // overflow is 43 and the scroll may run from 0 to 43.
  float total = 0.0f;
  for (float w : widths) total += w + 1.0f;
  const float overflow = std::max(0.0f, total - row.width());
  // Clamped again on each draw, since closing a tab or widening the row can leave the old scroll
  // past the end.
  leaf.scroll = std::clamp(leaf.scroll, 0.0f, overflow);

  ImGui::PushClipRect(lo(row), hi(row), true);
  float x = row.min.x - leaf.scroll;
  for (std::size_t t = 0; t < leaf.tabs.size(); ++t) {
    const Pane pane = leaf.tabs[t];
    const std::string_view title = pane_title(pane);
    const float w = widths[t];
    const bool shortened = w < natural[t];
    ImGui::SetCursorScreenPos(ImVec2(x, row.min.y));
    // The ID comes from the pane and not from its position, so a tab keeps its ImGui state when
    // the order changes. The popup calls below must stay inside this scope, because it gives each
    // tab its own menu.
    ImGui::PushID(static_cast<int>(pane));
    const bool pressed = ImGui::InvisibleButton(
        "##tab", ImVec2(w, row.height()),
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle | ImGuiButtonFlags_MouseButtonRight);
    // Taken before the click below can change the active index, so the tab's new colour shows from
    // the next frame.
    const bool active = t == leaf.active;
    const bool hovered = ImGui::IsItemHovered();
    log_last_item(title, {}, active);
    Response response = last_item_response(pressed, false);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    draw->AddRectFilled(a, b,
                        ImGui::GetColorU32(active    ? ImGuiCol_TabActive
                                           : hovered ? ImGuiCol_TabHovered
                                                     : ImGuiCol_Tab));
    const ImVec2 text_at(a.x + style.FramePadding.x, a.y + style.FramePadding.y);
    if (shortened) {
      // In a tab narrower than its padding the end would fall left of the start, hence the lower
      // bound.
      const float end = std::max(text_at.x, b.x - style.FramePadding.x);
      ImGui::RenderTextEllipsis(draw, text_at, ImVec2(end, b.y), end, end, title.data(), title.data() + title.size(),
                                nullptr);
      // The full title is shown only for a shortened tab, and not while it is held, when it may be
      // on its way to becoming a drag.
      if (hovered && !ImGui::IsItemActive()) ImGui::SetTooltip("%.*s", static_cast<int>(title.size()), title.data());
    } else {
      draw->AddText(text_at, ImGui::GetColorU32(ImGuiCol_Text), title.data(), title.data() + title.size());
    }
    // IsItemClicked reports the press and not the release, so the tab is selected before any drag
    // starts. Focus is kept at two levels, the node within its tree and the surface within the
    // layout, and both are set together.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
      leaf.active = static_cast<std::uint32_t>(t);
      pass.dock.surfaces[pass.surface].tree.focused_node = static_cast<std::uint32_t>(index);
      pass.dock.focused_surface = static_cast<std::uint32_t>(pass.surface);
    }
    // A press only makes the tab a candidate for dragging. drag_and_drop decides later whether the
    // pointer has moved far enough. Asking for the left button keeps middle and right presses from
    // starting a drag.
    if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      pass.interaction.dragging = pane;
      pass.interaction.press = ImGui::GetIO().MousePos;
      pass.interaction.past_threshold = false;
    }
    if (pass.hooks.on_tab_button) pass.hooks.on_tab_button(pane, response);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("##tab-menu");
    // The constraint applies to the next window begun, so it has to stand directly before
    // BeginPopup, which drops it when the menu is closed.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kTabMenuMinWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("##tab-menu")) {
      if (pass.hooks.context_menu) pass.hooks.context_menu(pane, pass.surface, index);
      ImGui::EndPopup();
    }
    ImGui::PopID();
    x += w + 1.0f;
  }
  ImGui::PopClipRect();
  if (overflow > 0.0f && ImGui::IsMouseHoveringRect(lo(row), hi(row))) {
    // Both wheel axes move the row, 30 pixels a step. With a scroll of 20, one step up gives -10,
    // which is clamped to 0.
    const float wheel = ImGui::GetIO().MouseWheel + ImGui::GetIO().MouseWheelH;
    if (wheel != 0.0f) leaf.scroll = std::clamp(leaf.scroll - wheel * 30.0f, 0.0f, overflow);
  }
}

void draw_leaf(Pass& pass, std::size_t index, ScreenRect rect) {
  DockLeaf& leaf = pass.dock.surfaces[pass.surface].tree.nodes[index].leaf;
  // The stored rectangle is what leaf_under tests when a dragged tab is released.
  leaf.rect = rect;
  if (leaf.tabs.empty()) return;
  // An index left too high, such as 3 with two tabs remaining, falls back to the first tab, so the
  // lookups below stay in range.
  if (leaf.active >= leaf.tabs.size()) leaf.active = 0;
  const float row_h = leaf.tab_bar_hidden ? 0.0f : std::min(tab_row_height(), rect.height());
  ImGui::PushID(static_cast<int>(index));
  if (row_h > 0.0f) draw_tab_row(pass, index, leaf, {rect.min, {rect.max.x, rect.min.y + row_h}});
  // The row's hooks may not change the tree (they only record requests), so `leaf`
  // is still this node.
  const ScreenRect body{{rect.min.x, rect.min.y + row_h}, rect.max};
  leaf.viewport = body;
  // Read after the tab row is drawn, so a tab clicked in this frame already shows its body.
  const Pane pane = leaf.tabs[leaf.active];
  if (body.width() > 0.0f && body.height() > 0.0f) {
    ImGui::SetCursorScreenPos(lo(body));
    ImGui::PushID(static_cast<int>(pane));
    if (ImGui::BeginChild("##body", ImVec2(body.width(), body.height()), false)) {
      if (pass.hooks.body) pass.hooks.body(pane);
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::PopID();
  }
  ImGui::PopID();
}

void draw_split(Pass& pass, std::size_t index, ScreenRect rect) {
  auto& nodes = pass.dock.surfaces[pass.surface].tree.nodes;
  DockSplit& split = nodes[index].split;
  split.rect = rect;
  const bool horizontal = nodes[index].kind == DockNode::Kind::Horizontal;
  // The separator is taken off before the split is divided. With 400 pixels left and a fraction of
  // 0.3, the first part gets 120, provided the minimum allows it.
  const float size = (horizontal ? rect.width() : rect.height()) - kDockSeparator;
  const float start = horizontal ? rect.min.x : rect.min.y;
  float first = size * split.fraction;
  // The minimum holds only where both parts can have it. In a smaller space the upper bound would
  // fall below the lower one, which std::clamp does not permit.
  if (size >= 2 * kDockMinPane) first = std::clamp(first, kDockMinPane, size - kDockMinPane);
  // Whole pixels keep the separator's edges from landing between two pixels.
  first = std::max(0.0f, std::floor(first));

  ScreenRect a = rect, sep = rect, b = rect;
  if (horizontal) {
    a.max.x = start + first;
    sep.min.x = a.max.x;
    sep.max.x = sep.min.x + kDockSeparator;
    b.min.x = sep.max.x;
  } else {
    a.max.y = start + first;
    sep.min.y = a.max.y;
    sep.max.y = sep.min.y + kDockSeparator;
    b.min.y = sep.max.y;
  }

  // The separator is handled after the rectangles are computed, so a new fraction moves the parts
  // in the next frame.
  ImGui::SetCursorScreenPos(lo(sep));
  ImGui::PushID(static_cast<int>(index));
  // Each side is at least one pixel because ImGui asserts on an invisible button without size.
  ImGui::InvisibleButton("##separator", ImVec2(std::max(1.0f, sep.width()), std::max(1.0f, sep.height())));
  log_last_item("dock-separator-" + std::to_string(pass.surface) + "-" + std::to_string(index), {}, false);
  if (ImGui::IsItemHovered() || ImGui::IsItemActive())
    ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  if (ImGui::IsItemActive() && size > 0.0f) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Taking off half the separator keeps its middle, not its edge, under the pointer.
    float pos = (horizontal ? mouse.x : mouse.y) - start - kDockSeparator * 0.5f;
    if (size >= 2 * kDockMinPane) pos = std::clamp(pos, kDockMinPane, size - kDockMinPane);
    // Stored as a share and not in pixels, so the proportion survives a resize: 100 of 400 becomes
    // 0.25. The check on size above prevents a division by zero.
    split.fraction = std::clamp(pos / size, 0.0f, 1.0f);
  }
  ImGui::PopID();

  // The tree is stored as a flat list with the root at 0 and the children of node i at 2i + 1 and
  // 2i + 2, so node 1 has children 3 and 4.
  draw_node(pass, 2 * index + 1, a);
  draw_node(pass, 2 * index + 2, b);
}

// An index past the end and an empty node both draw nothing, so a split may lack a child in the
// list.
void draw_node(Pass& pass, std::size_t index, ScreenRect rect) {
  auto& nodes = pass.dock.surfaces[pass.surface].tree.nodes;
  if (index >= nodes.size()) return;
  if (nodes[index].is_leaf())
    draw_leaf(pass, index, rect);
  else if (nodes[index].is_split())
    draw_split(pass, index, rect);
}

// The visible title is that of the active tab in the first group with tabs. ImGui takes the ID
// only from the part starting at "###", so the title may change while the window remains the same
// one. The active index is limited here because draw_leaf may not have corrected it yet.
std::string window_title(const DockSurface& surface, std::size_t s) {
  std::string title = "Dock";
  for (const DockNode& n : surface.tree.nodes) {
    if (n.is_leaf() && !n.leaf.tabs.empty()) {
      title = std::string(pane_title(n.leaf.tabs[std::min<std::size_t>(n.leaf.active, n.leaf.tabs.size() - 1)]));
      break;
    }
  }
  return title + "###dock-window-" + std::to_string(s);
}

void draw_floating(Pass& pass, std::size_t s) {
  DockSurface& surface = pass.dock.surfaces[s];
  FloatingWindowState& state = surface.window;
  // Requested positions and sizes are used once and then cleared; otherwise they would undo the
  // user's own moving and resizing in each frame. A requested size takes precedence over the
  // stored rectangle, which only serves a new window.
  if (state.next_position) ImGui::SetNextWindowPos(ImVec2(state.next_position->x, state.next_position->y));
  if (state.next_size)
    ImGui::SetNextWindowSize(ImVec2(state.next_size->x, state.next_size->y));
  else if (state.screen_rect && state.is_new)
    ImGui::SetNextWindowSize(ImVec2(state.screen_rect->width(), state.screen_rect->height()), ImGuiCond_Once);
  state.next_position.reset();
  state.next_size.reset();
  const std::string title = window_title(surface, s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Begin reads the padding, so it is popped right after and the panes inside get the normal
  // style.
  ImGui::PopStyleVar();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Reads back what ImGui made of the placement, including moves by the user.
  state.screen_rect = to_rect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
  state.dragged = GImGui->MovingWindow == window;
  state.is_new = false;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Must come before draw_node, which looks up node 0 in this surface's tree.
  pass.surface = s;
  draw_node(pass, 0, to_rect(min, ImVec2(min.x + avail.x, min.y + avail.y)));
  ImGui::End();
}

// The group under the pointer, floating windows first.
std::optional<std::pair<std::size_t, std::size_t>> leaf_under(const DockLayout& dock, ScreenPoint p) {
  auto search = [&](std::size_t s) -> std::optional<std::pair<std::size_t, std::size_t>> {
    const auto& nodes = dock.surfaces[s].tree.nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].is_leaf() && nodes[i].leaf.rect.contains(p)) return std::pair{s, i};
    return std::nullopt;
  };
  // Later surfaces are tried first and surface 0 last, because the main tree lies beneath the
  // floating windows and its groups would otherwise take their drops.
  for (std::size_t s = dock.surfaces.size(); s-- > 1;)
    if (dock.surfaces[s].kind == DockSurface::Kind::Window)
      if (auto hit = search(s)) return hit;
  if (!dock.surfaces.empty() && dock.surfaces[0].has_tree()) return search(0);
  return std::nullopt;
}

// Turns the release point into a target: outside the groups the tab floats, in the tab row or the
// middle of a group it is inserted, and in the outer quarters it splits that side. Left and right
// are tested first, so in a group of 400 by 300 the point (380, 290) gives Right, although it is
// also in the bottom quarter.
DockTarget drop_target(const DockLayout& dock, ScreenPoint p) {
  DockTarget target;
  const auto hit = leaf_under(dock, p);
  if (!hit) {
    target.kind = DockTarget::Kind::Float;
    // The new window is 400 by 300 with the pointer near its top left. A drop at (500, 200) gives
    // 460 to 860 across and 190 to 490 down.
    target.window = {{p.x - 40.0f, p.y - 10.0f}, {p.x + 360.0f, p.y + 290.0f}};
    return target;
  }
  const DockLeaf& leaf = dock.surfaces[hit->first].tree.nodes[hit->second].leaf;
  // The group is named by its first tab, so the target carries no node index.
  target.group = leaf.tabs.front();
  const ScreenRect r = leaf.rect;
  const float fx = (p.x - r.min.x) / std::max(1.0f, r.width());
  const float fy = (p.y - r.min.y) / std::max(1.0f, r.height());
  const bool in_row = p.y < r.min.y + tab_row_height();
  target.kind = DockTarget::Kind::Side;
  if (in_row)
    target.kind = DockTarget::Kind::Insert;
  else if (fx < 0.25f)
    target.side = DockSide::Left;
  else if (fx > 0.75f)
    target.side = DockSide::Right;
  else if (fy < 0.25f)
    target.side = DockSide::Above;
  else if (fy > 0.75f)
    target.side = DockSide::Below;
  else
    target.kind = DockTarget::Kind::Insert;
  return target;
}

void drag_and_drop(DockLayout& dock, DockInteraction& st) {
  if (!st.dragging) return;
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 m = io.MousePos;
  if (!st.past_threshold) {
    const float dx = m.x - st.press.x, dy = m.y - st.press.y;
    // Squares are compared, so no root is needed: with a threshold of 6, a move of 4 and 5 gives
    // 41 against 36 and counts as a drag. Once set, the flag stays, so moving back to the start
    // does not cancel it.
    st.past_threshold = dx * dx + dy * dy > io.MouseDragThreshold * io.MouseDragThreshold;
  }
  if (io.MouseDown[ImGuiMouseButton_Left]) {
    if (!st.past_threshold) return;
    // The ghost: the tab's title beside the pointer.
    const std::string_view title = pane_title(*st.dragging);
    // The foreground list is painted over all windows, so the ghost is not hidden by a floating
    // one.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImVec2 size = ImGui::CalcTextSize(title.data(), title.data() + title.size());
    const ImVec2 a(m.x + 8, m.y + 8), b(a.x + size.x + 12, a.y + size.y + 6);
    fg->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_TabActive, 0.8f));
    fg->AddText(ImVec2(a.x + 6, a.y + 3), ImGui::GetColorU32(ImGuiCol_Text), title.data(), title.data() + title.size());
    return;
  }
  // Both values are copied out because the reset wipes them. A press released within the threshold
  // ends here as a plain click.
  const Pane pane = *st.dragging;
  const bool dropped = st.past_threshold;
  st = DockInteraction{};
  if (dropped) (void)move_tab(dock, pane, drop_target(dock, {m.x, m.y}));
}

}  // namespace

void draw_dock(DockLayout& dock, DockInteraction& interaction, const DockHooks& hooks, ScreenRect area) {
  if (dock.surfaces.empty()) return;
  Pass pass{dock, interaction, hooks, 0};
  ImGui::SetNextWindowPos(lo(area));
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The shell's clear already paints the host's colour behind the panes.
  ImGui::Begin("##dock-host", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(2);
  ImGuiWindow* host = ImGui::GetCurrentWindow();
  if (dock.surfaces[0].has_tree()) draw_node(pass, 0, area);
  ImGui::End();
  std::vector<ImGuiWindow*> floating;
  for (std::size_t s = 1; s < dock.surfaces.size(); ++s) {
    if (dock.surfaces[s].kind != DockSurface::Kind::Window) continue;
    draw_floating(pass, s);
    // The title may have changed while the window was drawn, but the lookup still finds it, since
    // the ID depends only on the part from "###" on.
    floating.push_back(ImGui::FindWindowByName(window_title(dock.surfaces[s], s).c_str()));
  }
  // Above the windows drawn before it, below the floating windows (in their own
  // order) and below every popup and modal, which are left where they are.
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    std::erase(floating, nullptr);
    auto order = [](ImGuiWindow* w) { return ImGui::FindWindowDisplayIndex(w); };
    // Each window brought to the front lands on top of the previous one, so going from back to
    // front keeps their order: host, then A, then B.
    std::ranges::sort(floating, {}, order);
    ImGui::BringWindowToDisplayFront(host);
    for (ImGuiWindow* w : floating) ImGui::BringWindowToDisplayFront(w);
  }
  // Last, because a drop may change the tree and relies on the rectangles recorded while drawing.
  drag_and_drop(dock, interaction);
}

}  // namespace quarn::ui
