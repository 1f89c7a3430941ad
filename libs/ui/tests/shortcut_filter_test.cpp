// The shortcut page's search over the default keymap.
#include "quarn/ui/settings_ui/shortcut_filter.hpp"

#include <gtest/gtest.h>

#include "quarn/core/input/shortcuts.hpp"

namespace quarn::ui {
namespace {

// The category counts besides the text: an empty search accepts the action, yet only under the
// action's own category.
TEST(ShortcutFilter, ShortcutFilter) {
  const core::Keymap keymap = core::default_keymap();
  const core::ShortcutAction play = core::ShortcutAction::PlayPause;
  const core::ShortcutCategory own = core::category(play);
  EXPECT_TRUE(shortcut_matches_filter(own, "", play, keymap));
  EXPECT_TRUE(shortcut_matches_filter(own, "space", play, keymap));
  // Goes through the category values 0 to 4 by number, expecting a refusal for each one except the
  // action's own.
  for (int c = 0; c < 5; ++c) {
    const auto other = static_cast<core::ShortcutCategory>(c);
    if (other != own) EXPECT_FALSE(shortcut_matches_filter(other, "", play, keymap));
  }
  EXPECT_FALSE(shortcut_matches_filter(own, "no such words", play, keymap));
}

}  // namespace
}  // namespace quarn::ui
