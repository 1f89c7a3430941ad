/*
 * Draws the entries of two settings menus, preview resolution and proxy quality, inside a combo or
 * popup that the caller has already opened. The entries are redrawn while the menu is open, with
 * the current choice highlighted. A click on a different one changes the live value first and then
 * hands it to the settings store. The proxy menu goes on to notify the editor and set the status
 * line. Both return true in the frame the choice changed.
 */
#include "quarn/ui/settings_ui/choice_menus.hpp"

#include <array>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/proxies.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {

using core::settings::PreviewResolution;
using core::settings::ProxyQuality;

namespace {

// One selectable entry, logged with its hover text; true when clicked.
bool entry(std::string_view label, std::string_view hover, bool current) {
  // Selectable needs a terminated string, which a string_view does not promise.
  const std::string text(label);
  const bool clicked = ImGui::Selectable(text.c_str(), current);
  // The hover test refers to the item submitted last, so nothing may be drawn between the
  // Selectable and this line. Passing the length keeps the tooltip within the view.
  if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", int(hover.size()), hover.data());
  log_last_item(label, hover, current);
  return clicked;
}

}  // namespace

std::string_view proxy_quality_hover(ProxyQuality quality) noexcept {
  switch (quality) {
    case ProxyQuality::Off:
      return "No proxies: the preview decodes the original. Scrubbing and sped-up playback are much slower, but "
             "nothing encodes in the background. For comparing how the editor feels with and without proxy "
             "generation running.";
    case ProxyQuality::Low: return "Softest preview, ~0.8 GB per hour of source. Scrubs fastest.";
    case ProxyQuality::Medium: return "Default. ~1.4 GB per hour of source.";
    case ProxyQuality::High: return "Sharper preview, ~2.0 GB per hour of source.";
    case ProxyQuality::Full:
      return "Full-detail preview, ~3.5 GB per hour of source. Needs a fast machine \xe2\x80\x94 scrubbing costs about "
             "a whole frame's budget.";
  }
  // Reached for a value outside the enumerators; an empty hover makes entry() skip the tooltip.
  return {};
}

bool preview_resolution_menu(PreviewResolution& value) {
  constexpr std::array kEntries{PreviewResolution::Auto, PreviewResolution::Full, PreviewResolution::Half,
                                PreviewResolution::Quarter};
  bool changed = false;
  for (const PreviewResolution choice : kEntries) {
    // entry() stands first in the condition because it also draws: testing choice != value before
    // it would drop the current choice from the menu. Clicking the current choice stores nothing.
    if (entry(core::settings::display_label(choice), {}, choice == value) && choice != value) {
      value = choice;
      core::settings::set_preview(choice);
      changed = true;
    }
  }
  return changed;
}

bool proxy_quality_menu(Editor& app) {
  constexpr std::array kEntries{ProxyQuality::Off, ProxyQuality::Low, ProxyQuality::Medium, ProxyQuality::High,
                                ProxyQuality::Full};
  bool changed = false;
  for (const ProxyQuality choice : kEntries) {
    const bool current = choice == app.media.proxy.quality;
    if (!entry(core::settings::display_label(choice), proxy_quality_hover(choice), current) || current) continue;
    // The new quality goes in before the two calls below, since both read it from the proxy state
    // they are given.
    app.media.proxy.quality = choice;
    core::settings::set_proxy_settings(app.media.proxy);
    on_proxy_quality_changed(app);
    app.edit.status_line =
        choice == ProxyQuality::Off
            ? std::string(
                  "Proxies off: previewing the originals, and any generation in progress has been "
                  "stopped.")
            : fmt::format("Proxy quality set to {}; building for open media.", core::settings::display_label(choice));
    changed = true;
  }
  return changed;
}

}  // namespace quarn::ui
