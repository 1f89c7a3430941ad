#pragma once
// The main menu bar of the title bar row and the contents of its menus.

#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {

class App;

// Draws the bar into a child area of `area` (screen points) and returns what it used.
ScreenRect main_menu_bar(App& app, ScreenRect area);

void file_menu_ui(App& app);
void view_menu_ui(App& app);
void help_menu_ui(App& app);
void recent_projects_menu_ui(App& app);
void layout_menu_ui(App& app);
// One checkbox per pane; changing one edits the dock and writes layout.json.
void panes_menu_ui(DockLayout& dock);

}  // namespace quarn::ui
