#pragma once
// The built-in vector icons: every small pictogram is drawn from a few shapes around
// the centre of its rectangle, at a fixed size whatever the rectangle.

#include <cstdint>

#include "quarn/core/value/values.hpp"
#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

enum class Icon : std::uint8_t {
  AnchorTopLeft,
  AnchorTop,
  AnchorTopRight,
  AnchorLeft,
  AnchorCenter,
  AnchorRight,
  AnchorBottomLeft,
  AnchorBottom,
  AnchorBottomRight,
  JumpToStart,
  ShuttleReverse,
  Play,
  Pause,
  ShuttleForward,
  Reset,
  Close,
  Plus,
  Minus,
  MoveUp,
  MoveDown,
  Link,
  Locked,
  Unlocked,
  Visible,
  Hidden,
  Keyframe,
  PrevKeyframe,
  NextKeyframe,
  Minimize,
  Maximize,
  Restore,
};
inline constexpr int kIconCount = 31;

// Ids 0 to 8 follow the order of `Anchor`.
constexpr Icon icon_for(core::Anchor anchor) noexcept { return static_cast<Icon>(static_cast<int>(anchor)); }

// `background` is the colour under the icon; some icons cut shapes out with it.
void paint_icon(Painter& painter, PaintRect rect, ImU32 colour, ImU32 background, Icon icon);
void paint_icon_glyph(Painter& painter, ImVec2 centre, ImU32 colour, ImU32 background, bool locked);
void paint_eye_glyph(Painter& painter, ImVec2 centre, ImU32 colour, ImU32 background, bool struck_out);

}  // namespace quarn::ui
