/*
 * Decides whether an action belongs under a category for a search text, looking in its name, its
 * description and then its keys.
 */
#include "quarn/ui/settings_ui/shortcut_filter.hpp"

#include <string>
#include <vector>

#include "quarn/core/input/shortcuts.hpp"
#include "quarn/platform/ascii.hpp"

namespace quarn::ui {

bool shortcut_matches_filter(core::ShortcutCategory category, std::string_view query, core::ShortcutAction action,
                             const core::Keymap& keymap) {
  if (core::category(action) != category) return false;
  // The query must already be in lower case, because only the searched text is lowered here.
  if (query.empty()) return true;
  if (platform::ascii_lower(core::display_name(action)).find(query) != std::string::npos) return true;
  if (platform::ascii_lower(core::description(action)).find(query) != std::string::npos) return true;
  const auto it = keymap.bindings.find(action);
  if (it == keymap.bindings.end()) return false;
  for (const core::KeyCombo& combo : it->second) {
    const std::vector<std::string> parts = combo.display_parts();
    // The parts are joined without spaces, so "ctrl+z" finds a combo with the parts Ctrl and Z,
    // and "+" finds those with two or more parts.
    std::string joined;
    for (const std::string& p : parts) {
      if (!joined.empty()) joined += '+';
      joined += p;
      if (platform::ascii_lower(p).find(query) != std::string::npos) return true;
    }
    if (platform::ascii_lower(joined).find(query) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quarn::ui
