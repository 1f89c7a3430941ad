#pragma once
// The dock's tab groups and splits, kept in layout.json.

#include <filesystem>
#include <optional>

namespace quarn::ui {

struct DockLayout {
  friend bool operator==(const DockLayout&, const DockLayout&) = default;
};

DockLayout default_dock_layout();
// layout.json of the configuration root; none when missing or unreadable.
std::optional<DockLayout> load_dock_layout(const std::filesystem::path& config_root);

}  // namespace quarn::ui
