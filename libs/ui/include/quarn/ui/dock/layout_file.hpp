#pragma once
// layout.json: the dock's stored form, its reader and writer, and the repairs run
// after every load.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/json/value.hpp"
#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {

// Pretty JSON in the stored key order; non-finite floats as null.
std::string write_dock_layout_json(const DockLayout& layout);
[[nodiscard]] std::expected<DockLayout, core::json::ReadError> read_dock_layout_json(std::string_view text);

// Every rectangle with a non-finite number becomes the zero rectangle.
void sanitize_dock_rects(DockLayout& layout);

// Repairs what is well formed JSON but inconsistent (active tab out of range, a split
// missing a child, nodes below a group, a repeated pane, surface 0 not the main
// surface, focus out of range, fractions outside [0, 1]); false when the layout is
// past the caps and must be refused.
[[nodiscard]] bool validate_dock_layout(DockLayout& layout);

// Writes config_root/layout.json from a sanitised copy; a failure is not reported.
void save_dock_layout(const DockLayout& layout, const std::filesystem::path& config_root);
void save_dock_layout(const DockLayout& layout);
// The stored layout when it reads, passes the repairs and shows at least one pane.
std::optional<DockLayout> load_dock_layout(const std::filesystem::path& config_root);
std::optional<DockLayout> load_dock_layout();

}  // namespace quarn::ui
