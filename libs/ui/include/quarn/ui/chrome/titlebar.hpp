#pragma once
// The program's own title bar row, window buttons, outline and resize grips.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <imgui.h>

#include "quarn/ui/chrome/titlebar_mode.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/icons/icons.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

struct Editor;
class LogoTextures;

inline constexpr float kTitlebarHeight = 32.0f;
inline constexpr float kWindowButtonWidth = 44.0f;
inline constexpr const char* kTitlebarDragId = "quarn-titlebar-drag";

struct TitleInfo {
  std::string name;                 // "untitled" without a path
  std::optional<std::string> path;  // the whole path as text
  bool dirty = false;
};
TitleInfo title_info(const std::optional<std::filesystem::path>& project_path, bool dirty);
// "• name" while dirty, else the name.
std::string title_text(const TitleInfo& info);

enum class ResizeDirection : std::uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

struct ResizeGrip {
  ResizeDirection direction;
  const char* suffix;
  ScreenRect rect;
};
// The eight grips of the content rectangle in their fixed order; a grip with an empty
// rectangle is still listed (with min not less than max) and is skipped by the caller.
std::array<ResizeGrip, 8> resize_grips(ScreenRect content);
float grip_corner(float width, float height) noexcept;  // g
float grip_edge(float width, float height) noexcept;    // t

// The drag area between the two sides of the row, none when they meet.
std::optional<ScreenRect> drag_area_between(ScreenRect row, ScreenRect left, ScreenRect right);

// The whole row inside the "titlebar" panel at `row` (screen points); window commands
// go to `input.commands`. Returns the drag area it used, if any.
std::optional<ScreenRect> draw_titlebar_row(Editor& app, const TitleInfo& info, ScreenRect row, const FrameInput& input,
                                            LogoTextures* logos);

inline constexpr const char* kWordmarkLabel = "QUARN";
inline constexpr const char* kWordmarkHover = "Quarn Hub & Quick Actions";
inline constexpr float kWordmarkWidth = 74.0f;
inline constexpr float kWordmarkHeight = 22.0f;
inline constexpr float kWordmarkLogoSize = 16.0f;
inline constexpr ImU32 kWordmarkColour = IM_COL32(16, 185, 129, 255);
// The menu bar opens the Hub when it is clicked; the pointer becomes a hand over it.
Response wordmark_button(LogoTextures* logos);
Response window_button(Icon icon, bool close_style, const char* hover);
// The buttons right-aligned ending at `right`; returns the left edge they take.
float window_buttons(TitlebarMode mode, const WindowState& window, float right, float top, float height,
                     const FrameInput& input);
void window_resize_grips(TitlebarMode mode, const WindowState& window, const FrameInput& input);
// Puts this frame's grips above the windows drawn after them (the dock's), so that
// the next frame's pointer finds the grips first at the window's edges.
void raise_resize_grips();

}  // namespace quarn::ui
