/*
 * Turns the custom title bar setting into a TitlebarMode, asking on each call.
 */
#include "quarn/ui/chrome/titlebar_mode.hpp"

#include "quarn/core/settings/store.hpp"

namespace quarn::ui {

TitlebarMode titlebar_mode() {
  return core::settings::settings_custom_titlebar() ? TitlebarMode::Custom : TitlebarMode::Native;
}

}  // namespace quarn::ui
