/*
 * Turns the keymap into the rows the Shortcuts page lists, and carries out what the user asked for
 * on that page. Rows are grouped by category, filtered, and marked as modified by comparison with
 * the factory keymap. Requests are applied in a separate step that changes the keymap and saves
 * it. A refused restore is reported in view.shortcut_message, a failed save in edit.status_line.
 */
#include "quarn/ui/settings_ui/shortcut_rows.hpp"

#include <array>
#include <utility>

#include <fmt/core.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/platform/ascii.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/settings_ui/shortcut_filter.hpp"
#include "settings_ui/shortcut_categories.hpp"
#include "toolkit/ascii_space.hpp"

namespace quarn::ui {
namespace {

// The span points into `factory`, which has to outlive it. An action without an entry gives an
// empty span, the same as one with no keys.
std::span<const core::KeyCombo> factory_list(const core::Keymap& factory, core::ShortcutAction action) {
  const auto it = factory.bindings.find(action);
  if (it == factory.bindings.end()) return {};
  return it->second;
}

void save(core::EditorState& edit, core::Keymap& keymap) {
  // save_keymap returns a value only on failure, and that value is the text to show.
  if (auto failed = core::save_keymap(keymap, core::settings::config_root())) edit.status_line = std::move(*failed);
}

void restore_one(core::EditorState& edit, ViewState& view, core::Keymap& keys, core::ShortcutAction action) {
  // Held in a local because `defaults` is a view into it.
  const core::Keymap factory = core::default_keymap();
  const auto defaults = factory_list(factory, action);
  // set_bindings leaves the keymap as it was when it refuses.
  auto kept = keys.set_bindings(action, {defaults.begin(), defaults.end()});
  if (!kept) {
    view.shortcut_message =
        fmt::format("Cannot restore the default for {}: {}", core::display_name(action), kept.error().message());
    return;
  }
  view.shortcut_message.reset();
  save(edit, keys);
}

}  // namespace

// Produces the lower-case query that shortcut_matches_filter relies on.
std::string shortcut_filter_text(std::string_view search) { return platform::ascii_lower(trim_ascii_space(search)); }

// Order counts: the same combos in a different order are reported as modified. The size test comes
// first so that the index stays in range for both lists.
bool bindings_modified(std::span<const core::KeyCombo> current, std::span<const core::KeyCombo> factory) {
  if (current.size() != factory.size()) return true;
  for (std::size_t i = 0; i < current.size(); ++i)
    if (!(current[i] == factory[i])) return true;
  return false;
}

ShortcutEditorRows shortcut_editor_rows(const core::Keymap& keymap, std::optional<core::ShortcutCategory> shown,
                                        std::string_view filter_text, std::optional<core::ShortcutAction> capturing,
                                        const core::Keymap& factory) {
  const auto entries = keymap.sorted_entries();
  ShortcutEditorRows out;
  // The counter runs on across sections and advances only for rows that pass the filter, so the
  // shading alternates over what is shown.
  std::size_t stripe = 0;
  for (const core::ShortcutCategory c : kShortcutCategories) {
    if (shown && *shown != c) continue;
    ShortcutSection section{c, {}};
    for (const auto& [action, combos] : entries) {
      if (!shortcut_matches_filter(c, filter_text, action, keymap)) continue;
      section.rows.push_back(ShortcutRow{
          action, combos, stripe++, bindings_modified(combos, factory_list(factory, action)), capturing == action});
    }
    // A category without a matching row is left out, so no heading stands alone.
    if (!section.rows.empty()) out.sections.push_back(std::move(section));
  }
  return out;
}

void carry_out_shortcut_requests(core::EditorState& edit, ViewState& view, core::Keymap& keymap,
                                 const ShortcutPageRequests& requests) {
  if (requests.capture) {
    view.capturing_shortcut = *requests.capture;
    view.shortcut_message.reset();
  }
  if (requests.restore) restore_one(edit, view, keymap, *requests.restore);
  // Handled last, so a reset wins over a restore asked for in the same frame and clears any
  // message that one left.
  if (requests.reset_all) {
    keymap = core::default_keymap();
    // Set before saving, so that a failed save replaces it with the error.
    edit.status_line = "Keyboard shortcuts restored to defaults";
    view.shortcut_message.reset();
    save(edit, keymap);
  }
}

}  // namespace quarn::ui
