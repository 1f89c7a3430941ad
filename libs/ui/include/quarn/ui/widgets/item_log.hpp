#pragma once
// Every widget of the layer writes a line here each frame, in every build: tests and
// the end-to-end driver find widgets by label or id in it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace quarn::ui {

struct ItemRecord {
  ImGuiID id = 0;
  std::string label;  // without the "##" part of an ImGui label
  ImVec2 min;
  ImVec2 max;
  std::string hover_text;
  bool enabled = true;
  bool selected = false;

  ImVec2 centre() const noexcept { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

class ItemLog {
 public:
  void clear() { items_.clear(); }
  void add(ItemRecord record) { items_.push_back(std::move(record)); }
  const std::vector<ItemRecord>& items() const noexcept { return items_; }
  // The first item with that label, or with that id.
  const ItemRecord* find(std::string_view label) const noexcept;
  const ItemRecord* find(ImGuiID id) const noexcept;

 private:
  std::vector<ItemRecord> items_;
};

// The log of the frame being drawn, or between frames of the frame just drawn;
// `begin_frame` moves it to `last_frame_items`.
ItemLog& item_log() noexcept;
const ItemLog& last_frame_items() noexcept;

// Called right after ImGui::NewFrame by whoever runs the frame.
void begin_frame();

// The visible part of an ImGui label: everything before "##".
std::string_view visible_label(std::string_view label) noexcept;

// Adds the last item to the log.
void log_last_item(std::string_view label, std::string_view hover_text, bool selected);

}  // namespace quarn::ui
