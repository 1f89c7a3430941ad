/*
 * The default layout is empty, and loading reports none for any path.
 */
#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {

DockLayout default_dock_layout() { return {}; }

std::optional<DockLayout> load_dock_layout(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quarn::ui
