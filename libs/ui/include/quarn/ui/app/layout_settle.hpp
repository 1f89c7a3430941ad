#pragma once
// Whether a frame's layout has settled. Dear ImGui measures a new auto-sized window in
// a hidden first frame and places it in the next, and the dock and the panes lay out
// from sizes the frame before measured; a frame after a change of the window, a new
// dialog or any move of a window or an item may still be off. Another frame is due
// until one comes out as the one before it.

#include <cstdint>

#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::ui {

class LayoutSettle {
 public:
  // Called once a frame, after everything is laid out and before it is rendered: false
  // while the window's size and state, the place and size of every active toolkit
  // window or the rectangle of any logged item differ from the last frame's, or while
  // a toolkit window is still being measured.
  [[nodiscard]] bool settled(const WindowState& window);
  // What the last call answered: false before the first.
  [[nodiscard]] bool last_settled() const noexcept { return settled_; }

 private:
  std::uint64_t last_ = 0;
  bool first_ = true;
  bool settled_ = false;
};

}  // namespace quarn::ui
