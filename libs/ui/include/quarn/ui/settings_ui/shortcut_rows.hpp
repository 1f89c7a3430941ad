#pragma once
// The shortcut page as data: which sections and rows one frame shows, and the
// requests its buttons made, carried out once the list is drawn. No window needed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/input/keymap.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct ViewState;

struct ShortcutRow {
  core::ShortcutAction action{};
  std::vector<core::KeyCombo> combos;
  // Counted from 0 across every section of the page, so the striping runs on.
  std::size_t stripe = 0;
  bool modified = false;  // differs from the factory list
  bool capturing = false;
};

struct ShortcutSection {
  core::ShortcutCategory category{};
  std::vector<ShortcutRow> rows;
};

struct ShortcutEditorRows {
  std::vector<ShortcutSection> sections;  // categories with no kept row are left out
  [[nodiscard]] bool empty() const noexcept { return sections.empty(); }
};

// What the buttons of one frame asked for, at most one of each.
struct ShortcutPageRequests {
  // Set: start capturing the action held, or stop when that is none.
  std::optional<std::optional<core::ShortcutAction>> capture;
  std::optional<core::ShortcutAction> restore;
  bool reset_all = false;
};

// The search text trimmed of blanks at both ends and lower-cased.
std::string shortcut_filter_text(std::string_view search);

// A different length, or a different combination at some position (all six fields).
bool bindings_modified(std::span<const core::KeyCombo> current, std::span<const core::KeyCombo> factory);

// Present actions only, in `Keymap::sorted_entries` order within each category; all
// five categories in their order when `shown` is none. An action without a factory
// entry has an empty factory list.
ShortcutEditorRows shortcut_editor_rows(const core::Keymap& keymap, std::optional<core::ShortcutCategory> shown,
                                        std::string_view filter_text, std::optional<core::ShortcutAction> capturing,
                                        const core::Keymap& factory);

// In the page's order: the capture request, then the restore of one action (refused
// with the page message when it would clash), then Reset to Defaults. Every kept
// change is saved to keymap.json.
void carry_out_shortcut_requests(core::EditorState& edit, ViewState& view, core::Keymap& keymap,
                                 const ShortcutPageRequests& requests);

inline constexpr std::string_view kNoShortcutMatch = "No shortcuts match the current filter.";

}  // namespace quarn::ui
