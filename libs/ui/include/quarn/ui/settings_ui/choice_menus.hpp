#pragma once
// The two choice lists that the settings window's Playback page and the Preview
// pane's toolbar share. Each draws its entries into a combo box list that the caller
// has opened, and applies a choice that differs from the current one.

#include <string_view>

#include "quarn/core/settings/settings.hpp"

namespace quarn::ui {

struct Editor;

// "Auto", "Full", "1/2", "1/4": a new choice is stored in `value` and saved to the
// settings. True when the choice changed.
bool preview_resolution_menu(core::settings::PreviewResolution& value);

// "Off", "360p" ... "1080p", each with its hover text: a new choice is stored in the
// application's proxy settings, saved, handed to `on_proxy_quality_changed` and
// reported on the status line. True when the choice changed.
bool proxy_quality_menu(Editor& app);

// The hover text of a proxy quality's entry.
[[nodiscard]] std::string_view proxy_quality_hover(core::settings::ProxyQuality quality) noexcept;

}  // namespace quarn::ui
