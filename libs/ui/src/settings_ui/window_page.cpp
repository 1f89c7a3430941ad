// The Window page: who draws the title bar, and whether the window opens maximised.
#include "quarn/core/settings/store.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/titlebar_mode.hpp"
#include "quarn/ui/settings_ui/page_text.hpp"
#include "quarn/ui/settings_ui/pages.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "shell/window_command.hpp"

namespace quarn::ui {

// Both rows work alike: read the stored setting into a local, let the checkbox edit it, and only
// on a change store it and send a window command, so that the open window is told as well as the
// store.
void window_page_ui(core::EditorState& edit, ViewState& view, const FrameInput& input) {
  namespace settings = core::settings;
  if (!begin_settings_grid("settings-window")) return;

  settings_grid_row("Titlebar");
  bool custom = settings::settings_custom_titlebar();
  if (checkbox("Drawn by Quarn", custom).changed) {
    settings::set_custom_titlebar(custom);
    // Read back, so the chrome follows what was stored from the next frame on.
    view.titlebar =
        titlebar_mode() == TitlebarMode::Custom ? ViewState::TitlebarMode::Custom : ViewState::TitlebarMode::Native;
    // The command follows the checkbox value, while view.titlebar above follows what
    // titlebar_mode() reports after the store.
    send_window_command(input, custom ? WindowCommand::decorations_off : WindowCommand::decorations_on);
    edit.status_line = "Titlebar changed.";
  }
  ui_hint_text(
      "Puts the menus, the project name and the window buttons on one bar, and gives the editor back the height the "
      "system titlebar was using. Turn it off if your window manager will not let an undecorated window be moved or "
      "resized.");

  settings_grid_row("On open");
  bool maximized = settings::settings_start_maximized();
  if (checkbox("Start maximized", maximized).changed) {
    settings::set_start_maximized(maximized);
    // Unticking sends restore to the open window too, besides clearing the setting for later
    // launches.
    send_window_command(input, maximized ? WindowCommand::maximize : WindowCommand::restore);
  }
  ui_hint_text(
      "Applies at launch. Off leaves the window wherever your window manager puts it, which is what a tiled or "
      "half-screen layout wants.");

  // Reached only when the grid began; the early return above skips it.
  end_settings_grid();
}

}  // namespace quarn::ui
