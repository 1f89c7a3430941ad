#pragma once
// Draws each frame's draw data onto the window and shows it. Where the window keeps
// its back buffer between frames, only the boxes holding what changed from the frame
// before (frame_damage.hpp) are drawn and shown, and a frame in which nothing changed
// draws nothing: a frame whose only change is a progress bar then costs the software
// rasteriser that bar, not the window. Such a back buffer takes a new window size
// at a swap, or whenever its driver looks again: until the buffer is found to be of
// the window's size, frames are drawn whole and swapped, and the first after that
// drawn whole again. Elsewhere every frame is drawn whole and swapped.

#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "quarn/platform/window.hpp"
#include "quarn/ui/shell/frame_damage.hpp"
#include "quarn/ui/shell/region_cache.hpp"

namespace quarn::ui {

struct DrawnFrame {
  std::vector<PixelBox> drawn;  // of the back buffer, apart; none when the frame drew nothing
  bool whole = false;           // drawn whole, not over what the back buffer kept
  bool swapped = false;         // shown by a swap: into a buffer maybe of the old size
};

// "640x32 at (0, 448) and 32x400 at (500, 20)" for the shell's frame trace; "0x0 at
// (0, 0)" for none.
[[nodiscard]] std::string drawn_boxes_text(std::span<const PixelBox> boxes);

class FrameDrawer {
 public:
  // The window's context must be current, now and at every call.
  FrameDrawer() = default;
  FrameDrawer(const FrameDrawer&) = delete;
  FrameDrawer& operator=(const FrameDrawer&) = delete;

  // Draws `data` (the toolkit's frame, which this may edit) into the back buffer,
  // which then holds the whole frame.
  DrawnFrame draw(const platform::Window& window, ImDrawData& data);
  // Shows what `draw` changed.
  void present(const platform::Window& window);
  // What the window showed is gone (uncovered, shown again): the next present shows
  // all of the back buffer.
  void show_whole() noexcept { show_whole_ = true; }

 private:
  RegionCache regions_;
  FrameDamage damage_;
  platform::PixelSize buffer_;  // the kept buffer's size, as last found; zero while unknown
  std::vector<PixelBox> drawn_;
  std::vector<ImVec4> clips_;  // the frame's own scissors, each box's pass cuts from them
  std::vector<platform::PixelRect> shown_;
  bool swap_ = true;        // this frame is shown by a swap
  bool whole_next_ = true;  // the back buffer holds nothing of the last frame
  bool show_whole_ = true;
};

}  // namespace quarn::ui
