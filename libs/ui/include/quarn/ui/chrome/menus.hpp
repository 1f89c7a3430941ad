#pragma once
// The main menu bar of the title bar row and the contents of its menus.

#include "quarn/ui/dock/layout.hpp"

namespace quarn::ui {

struct Editor;
class LogoTextures;
struct JobState;
struct ViewState;

// Draws the bar into a child area of `area` (screen points) and returns what it used;
// its wordmark paints the logo from `logos`.
ScreenRect main_menu_bar(Editor& app, ScreenRect area, LogoTextures* logos);

void file_menu_ui(Editor& app);
void view_menu_ui(ViewState& view);
void help_menu_ui(JobState& jobs, ViewState& view);
void recent_projects_menu_ui(Editor& app);
void layout_menu_ui(ViewState& view);
// One checkbox per pane; changing one edits the dock and writes layout.json.
void panes_menu_ui(DockLayout& dock);

}  // namespace quarn::ui
