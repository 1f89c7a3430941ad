#pragma once
// Who draws the window's title bar and frame.

namespace quarn::ui {

enum class TitlebarMode { Custom, Native };

// Custom when the `custom_titlebar` setting is on, else Native.
[[nodiscard]] TitlebarMode titlebar_mode();

}  // namespace quarn::ui
