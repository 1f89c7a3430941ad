/*
 * Keeps the items logged in the current frame and in the one before. Widgets add to the current
 * log as they are drawn, and begin_frame turns it into the previous log, which then holds a whole
 * frame to search by label or id.
 */
#include "quarn/ui/widgets/item_log.hpp"

#include <imgui_internal.h>

namespace quarn::ui {
namespace {
ItemLog current_log;
ItemLog previous_log;
}  // namespace

const ItemRecord* ItemLog::find(std::string_view label) const noexcept {
  for (const ItemRecord& r : items_) {
    if (r.label == label) return &r;
  }
  return nullptr;
}

const ItemRecord* ItemLog::find(ImGuiID id) const noexcept {
  for (const ItemRecord& r : items_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

ItemLog& item_log() noexcept { return current_log; }
const ItemLog& last_frame_items() noexcept { return previous_log; }

void begin_frame() {
  // The swap must come first: it saves the frame just finished, and the clear then empties the one
  // before it.
  std::swap(previous_log, current_log);
  current_log.clear();
}

std::string_view visible_label(std::string_view label) noexcept {
  // ImGui hides a label from ## on, and so does the log: "Split##a" is recorded as "Split" and
  // "##track_height" as an empty label.
  const std::size_t cut = label.find("##");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

void log_last_item(std::string_view label, std::string_view hover_text, bool selected) {
  const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
  current_log.add(ItemRecord{ImGui::GetItemID(), std::string(visible_label(label)), ImGui::GetItemRectMin(),
                             ImGui::GetItemRectMax(), std::string(hover_text), enabled, selected});
}

}  // namespace quarn::ui
