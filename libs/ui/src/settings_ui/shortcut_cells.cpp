/*
 * Draws the cells of the shortcut list: an action's name and description, and its bindings as key
 * caps, or a short notice while keys are being captured or none are bound. cap_items flattens the
 * bindings into a list in drawing order, and measuring and drawing both walk that list with the
 * same face and size helpers. A caller asks binding_cell_size for the extent, positions the cursor
 * and then calls binding_cell. The two must therefore agree on branches, faces and gaps, or the
 * cell ends up off its place.
 */
#include "quarn/ui/settings_ui/shortcut_cells.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "quarn/ui/paint/edge_stroke.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

constexpr float kGap = 3.0f;
// The margin applies on both sides, so a cap is 10 points wider and 4 taller than its text.
const ImVec2 kCapMargin{5.0f, 2.0f};
constexpr float kCapTextSize = 11.0f;
constexpr float kJoinSize = 10.0f;
constexpr float kOrSize = 10.5f;
constexpr std::string_view kPressKeys = "Press keys...";
constexpr std::string_view kUnassigned = "Unassigned";

// A font face together with the size it is used at, kept as a pair so that measuring and painting
// cannot use different sizes.
struct Face {
  FontFace face;
  float size;
};

// Falls back to the current font when the face is not loaded, so callers need no null check and
// measure and paint_text still agree.
ImFont* font_of(Face f) {
  ImFont* loaded = font(f.face, f.size);
  return loaded != nullptr ? loaded : ImGui::GetFont();
}

// With no width limit (FLT_MAX) and no wrapping (0) the text is measured unwrapped.
ImVec2 measure(Face f, std::string_view t) {
  return font_of(f)->CalcTextSizeA(f.size, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
}

// `t` in face `f`: the painter's text is in the current font's face.
void paint_text(Painter& painter, Face f, ImVec2 pos, ImU32 colour, std::string_view t) {
  ImGui::PushFont(font_of(f));
  painter.text(pos, TextAnchor::TopLeft, t, f.size, colour);
  ImGui::PopFont();
}

void draw_text(Face f, ImU32 colour, std::string_view t) {
  const ImVec2 size = measure(f, t);
  // The position is read before Dummy, which moves the cursor on. Dummy reserves the space and is
  // the item that the visibility test and the log refer to.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  DrawListPainter painter(ImGui::GetWindowDrawList());
  // Text scrolled out of view is not painted but still takes its space and is logged.
  if (ImGui::IsItemVisible()) paint_text(painter, f, pos, colour, t);
  log_last_item(t, {}, false);
}

ImU32 weak_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

// The cap row's items: caps, "+" and "or" in drawing order.
struct CapItem {
  enum Kind { Cap, Plus, Or } kind;
  std::string text;
};

// Two combos with the parts Ctrl, Z and F5 give five items: Ctrl, +, Z, or, F5. No combos give an
// empty list.
std::vector<CapItem> cap_items(std::span<const core::KeyCombo> combos) {
  std::vector<CapItem> items;
  for (std::size_t i = 0; i < combos.size(); ++i) {
    if (i > 0) items.push_back({CapItem::Or, "or"});
    const std::vector<std::string> parts = combos[i].display_parts();
    for (std::size_t j = 0; j < parts.size(); ++j) {
      if (j > 0) items.push_back({CapItem::Plus, "+"});
      items.push_back({CapItem::Cap, parts[j]});
    }
  }
  return items;
}

Face face_of(CapItem::Kind kind) {
  switch (kind) {
    case CapItem::Cap: return {FontFace::monospace, kCapTextSize};
    case CapItem::Plus: return {FontFace::proportional, kJoinSize};
    case CapItem::Or: break;
  }
  return {FontFace::proportional, kOrSize};
}

// A key cap: its plate, a border on the plate's edge and the key's name inside the
// margin.
void paint_cap(Painter& painter, PaintRect cap, std::string_view name) {
  // The order matters: the plate goes down first, then the border over its edge, then the name on
  // top.
  painter.fill_rect(cap, 3.0f, IM_COL32(38, 42, 52, 255));
  stroke_on_edge(painter, cap, 3.0f, 1.0f, IM_COL32(72, 78, 92, 255));
  paint_text(painter, face_of(CapItem::Cap), ImVec2(cap.min.x + kCapMargin.x, cap.min.y + kCapMargin.y),
             IM_COL32(225, 230, 240, 255), name);
}

// A key name measuring 20 x 11 gives a cap of 30 x 15; the joining words get no margin.
ImVec2 item_size(const CapItem& item) {
  ImVec2 s = measure(face_of(item.kind), item.text);
  if (item.kind == CapItem::Cap) s = ImVec2(s.x + 2.0f * kCapMargin.x, s.y + 2.0f * kCapMargin.y);
  return s;
}

}  // namespace

// The group makes the two lines one item, so a caller can read the height of both from the last
// item's rectangle.
void shortcut_label_cell(core::ShortcutAction action) {
  ImGui::BeginGroup();
  draw_text({FontFace::bold, 12.5f}, ImGui::GetColorU32(ImGuiCol_Text), core::display_name(action));
  draw_text({FontFace::proportional, 10.0f}, weak_colour(), core::description(action));
  ImGui::EndGroup();
}

// The branches mirror those of binding_cell, with the same faces and sizes.
ImVec2 binding_cell_size(const ShortcutRow& row) {
  if (row.capturing) return measure({FontFace::proportional, kBodyTextSize}, kPressKeys);
  if (row.combos.empty()) return measure({FontFace::oblique, 11.0f}, kUnassigned);
  ImVec2 size(0.0f, 0.0f);
  const std::vector<CapItem> items = cap_items(row.combos);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ImVec2 s = item_size(items[i]);
    // The gap comes before each item but the first: three items are their widths plus 6 points.
    size.x += s.x + (i > 0 ? kGap : 0.0f);
    size.y = std::max(size.y, s.y);
  }
  return size;
}

void binding_cell(const ShortcutRow& row) {
  // Capturing is tested first, so a row being rebound shows the prompt whether or not it has
  // bindings.
  if (row.capturing) {
    draw_text({FontFace::proportional, kBodyTextSize}, IM_COL32(255, 204, 120, 255), kPressKeys);
  } else if (row.combos.empty()) {
    draw_text({FontFace::oblique, 11.0f}, IM_COL32(120, 125, 135, 255), kUnassigned);
  } else {
    binding_keycaps(row.combos);
  }
}

void binding_keycaps(std::span<const core::KeyCombo> combos) {
  const std::vector<CapItem> items = cap_items(combos);
  float tallest = 0.0f;
  // The tallest item has to be known before the first one is placed, since the others are centred
  // against it.
  for (const CapItem& item : items) tallest = std::max(tallest, item_size(item).y);
  ImGui::BeginGroup();
  // Kept as a fixed reference: the items are moved down by different amounts, so the cursor's own
  // height cannot be relied on between them.
  const float top = ImGui::GetCursorScreenPos().y;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CapItem& item = items[i];
    if (i > 0) ImGui::SameLine(0.0f, kGap);
    const ImVec2 size = item_size(item);
    // With a tallest item of 15 points, one of 10 starts 2.5 points below the top.
    const ImVec2 pos(ImGui::GetCursorScreenPos().x, top + (tallest - size.y) * 0.5f);
    ImGui::SetCursorScreenPos(pos);
    switch (item.kind) {
      case CapItem::Cap: {
        ImGui::Dummy(size);
        DrawListPainter painter(ImGui::GetWindowDrawList());
        paint_cap(painter, {pos, ImVec2(pos.x + size.x, pos.y + size.y)}, item.text);
        log_last_item(item.text, {}, false);
        break;
      }
      case CapItem::Plus: draw_text(face_of(item.kind), IM_COL32(140, 145, 160, 255), item.text); break;
      case CapItem::Or: draw_text(face_of(item.kind), weak_colour(), item.text); break;
    }
  }
  ImGui::EndGroup();
}

void no_shortcut_match_label() {
  draw_text({FontFace::proportional, kBodyTextSize}, IM_COL32(140, 145, 155, 255), kNoShortcutMatch);
}

}  // namespace quarn::ui
