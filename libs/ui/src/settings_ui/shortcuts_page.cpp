#include "quarn/ui/settings_ui/shortcuts_page.hpp"

#include "quarn/ui/settings_ui/page_text.hpp"

namespace quarn::ui {

void shortcuts_page_ui(Editor& app) {
  (void)app;
  ui_hint_text("Shortcuts are edited in keymap.json in the settings folder; the program reads it at start-up.");
}

}  // namespace quarn::ui
