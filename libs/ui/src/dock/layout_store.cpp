// layout.json in the configuration root: rectangle sanitising, saving and loading.
#include <cmath>
#include <limits>

#include "quarn/core/settings/paths.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/dock/layout_file.hpp"

namespace quarn::ui {
namespace {

// A number past the float range reads as the largest finite float; as a coordinate
// it is as unusable as an infinity or a NaN.
bool finite_coordinate(float x) { return std::fabs(x) < std::numeric_limits<float>::max(); }

void sanitize(ScreenRect& r) {
  if (!finite_coordinate(r.min.x) || !finite_coordinate(r.min.y) || !finite_coordinate(r.max.x) ||
      !finite_coordinate(r.max.y))
    r = ScreenRect::zero();
}

std::filesystem::path layout_file(const std::filesystem::path& config_root) { return config_root / "layout.json"; }

}  // namespace

void sanitize_dock_rects(DockLayout& layout) {
  for (DockSurface& s : layout.surfaces) {
    if (!s.has_tree()) continue;
    for (DockNode& n : s.tree.nodes) {
      if (n.is_leaf()) {
        sanitize(n.leaf.rect);
        sanitize(n.leaf.viewport);
      } else if (n.is_split()) {
        sanitize(n.split.rect);
      }
    }
  }
}

void save_dock_layout(const DockLayout& layout, const std::filesystem::path& config_root) {
  DockLayout copy = layout;
  sanitize_dock_rects(copy);
  // Not reported: the dock in memory stays as it is, the next save tries again.
  (void)platform::write_file_atomically(layout_file(config_root), std::string_view(write_dock_layout_json(copy)));
}

void save_dock_layout(const DockLayout& layout) { save_dock_layout(layout, core::settings::config_root()); }

std::optional<DockLayout> load_dock_layout(const std::filesystem::path& config_root) {
  auto text = platform::read_whole_file(layout_file(config_root));
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  auto layout = read_dock_layout_json(*text);
  if (!layout) return std::nullopt;
  sanitize_dock_rects(*layout);
  if (!validate_dock_layout(*layout)) return std::nullopt;
  for (Pane p : kAllPanes)
    if (find_tab(*layout, p)) return std::move(*layout);
  return std::nullopt;
}

std::optional<DockLayout> load_dock_layout() { return load_dock_layout(core::settings::config_root()); }

}  // namespace quarn::ui
