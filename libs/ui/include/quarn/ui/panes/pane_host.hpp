#pragma once
// The application's side of the dock: the panes' bodies, the tab menu and the tab
// button hook, drawn into the window's central area, and the layout requests they
// record, carried out after the dock is drawn. The dock itself knows no pane body and
// no application.

#include <cstddef>

#include "quarn/ui/dock/pane.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

class App;
struct ViewState;

void dock_ui(App& app);
void tab_body_ui(App& app, Pane pane);
void tab_context_menu(App& app, Pane pane, std::size_t surface, std::size_t node);
void on_tab_button(App& app, Pane pane, const Response& response);

// 0 Default, 1 WideTimeline, anything else AudioAndMix; replaces the dock and saves it.
void apply_layout_preset(ViewState& view, int preset);

// Carries out the close, close-others and reset requests recorded while the dock was
// drawn; a reset wins and the layout is written once.
void apply_dock_requests(ViewState& view);

}  // namespace quarn::ui
