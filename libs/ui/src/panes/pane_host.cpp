// The application's dock: where it is drawn, the bodies of the ten panes, the tab
// menu and the title-button hook. The hooks only record requests; apply_dock_requests
// carries them out after the dock is drawn.
#include "quarn/ui/panes/pane_host.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/panes/audio/audio_pane.hpp"
#include "quarn/ui/panes/captions/captions_pane.hpp"
#include "quarn/ui/panes/effects/effects_pane.hpp"
#include "quarn/ui/panes/export/export_pane.hpp"
#include "quarn/ui/panes/inspector/inspector_pane.hpp"
#include "quarn/ui/panes/library/library_pane.hpp"
#include "quarn/ui/panes/preview/preview_tab.hpp"
#include "quarn/ui/panes/titles/titles_pane.hpp"
#include "quarn/ui/timeline_tab/timeline_tab.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

// Pane bodies that are not built yet draw an empty region.
void empty_body() {}

// Vertical scrolling only, at least 64 x 64 points.
template <typename Body>
void scroll_area(const char* id, Body&& body) {
  // Each side has its own floor, so a space of 40 by 300 becomes a child of 64 by 300.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild(id, ImVec2(std::max(avail.x, 64.0f), std::max(avail.y, 64.0f)), false);
  // The body runs even when the child is clipped, because the result of BeginChild is not
  // consulted.
  body();
  ImGui::EndChild();
}

void media_bin_tab_ui(App& app) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Recorded in screen coordinates before the child opens, as the cursor and the available size
  // would mean the child's afterwards. It is the pane's real space, without the floor of 64, and
  // is refreshed only on frames that draw this pane.
  app.view.media_bin_rect = ScreenRect{{min.x, min.y}, {min.x + avail.x, min.y + avail.y}};
  scroll_area("##media-bin", [&] { media_bin_pane(app, &app.rendering.logos, &app.rendering.filmstrips); });
}

// Not wrapped in scroll_area, because the Library opens its own child beneath a fixed header.
void library_tab_ui(App& app) { library_pane_ui(app, app.rendering.art_tiles); }

}  // namespace

// Draws the body of one pane. Timeline and Preview are handed the space directly, without a scroll
// region from here. The switch has no default, so compilers that check enum switches can point out
// a pane without a body.
void tab_body_ui(App& app, Pane pane) {
  switch (pane) {
    case Pane::Timeline: timeline_tab_ui(app, &app.rendering.filmstrips); break;
    case Pane::Preview: preview_tab_ui(app); break;
    // Each region has its own ID, which is how ImGui keeps a separate scroll position for each
    // pane.
    case Pane::Captions: scroll_area("##captions-pane", [&] { captions_tab_ui(app); }); break;
    case Pane::MediaBin: media_bin_tab_ui(app); break;
    case Pane::Library: library_tab_ui(app); break;
    case Pane::Inspector: scroll_area("##inspector", [&] { inspector_pane_ui(app); }); break;
    case Pane::Effects: scroll_area("##effects-pane", [&] { effects_pane_ui(app); }); break;
    case Pane::Titles: scroll_area("##titles-pane", [&] { titles_pane_ui(app); }); break;
    case Pane::Audio: scroll_area("##audio-pane", [&] { audio_pane_ui(app); }); break;
    case Pane::Export: scroll_area("##export-pane", [&] { export_pane_ui(app); }); break;
  }
}

// Each entry leaves a request in the view and closes the popup. Plain buttons do not close a popup
// as menu items do, hence the explicit calls.
void tab_context_menu(App& app, Pane pane, std::size_t surface, std::size_t node) {
  if (ImGui::Button("Close Tab")) {
    app.view.pending_close_tab = pane;
    ImGui::CloseCurrentPopup();
  }
  // Logged outside the if, so the entry is recorded on every frame the menu is open and not just
  // when pressed.
  log_last_item("Close Tab", {}, false);
  if (ImGui::Button("Close Other Tabs")) {
    // The surface and node say which group of tabs is meant, and the pane is the one to keep.
    app.view.pending_close_others = {surface, node, pane};
    ImGui::CloseCurrentPopup();
  }
  log_last_item("Close Other Tabs", {}, false);
  ImGui::Separator();
  if (ImGui::Button("Reset Layout")) {
    app.view.layout_reset_requested = true;
    ImGui::CloseCurrentPopup();
  }
  log_last_item("Reset Layout", {}, false);
}

// A middle click leaves the same request as Close Tab in the menu.
void on_tab_button(App& app, Pane pane, const Response& response) {
  if (response.middle_clicked) app.view.pending_close_tab = pane;
}

void dock_ui(App& app) {
  // Until the window panels take their share, the dock has the whole work area.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Built as two corners: a work position of (0, 20) and a size of 1280 by 700 give (0, 20) to
  // (1280, 720). The work area already leaves out space taken by main menu bars.
  const ScreenRect area{{viewport->WorkPos.x, viewport->WorkPos.y},
                        {viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y}};
  // The hooks refer to app by reference and are local to this call, so they serve only the drawing
  // below.
  const DockHooks hooks{
      .body = [&](Pane p) { tab_body_ui(app, p); },
      .context_menu = [&](Pane p, std::size_t s, std::size_t n) { tab_context_menu(app, p, s, n); },
      .on_tab_button = [&](Pane p, const Response& r) { on_tab_button(app, p, r); },
  };
  draw_dock(app.view.dock, app.view.dock_interaction, hooks, area);
}

}  // namespace quarn::ui
