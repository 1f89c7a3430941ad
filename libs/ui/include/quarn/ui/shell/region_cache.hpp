#pragma once
// Draws the frame's marked regions (cached_region.hpp) from copies of their pixels
// while their keys (region_key.hpp) stay the same, for the OpenGL 3 back end of the
// toolkit: a region that changed is drawn and then copied from the framebuffer into
// a texture of its own; one that did not has its commands taken out of the draw data
// and the copy put back in their place. The marks are placed while a cache lives and
// works; it stops for good when the framebuffer cannot be copied exactly.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "quarn/ui/paint/region_key.hpp"

namespace quarn::ui {

struct RegionCacheFrame {
  int copied = 0;           // regions drawn and then copied
  int drawn_from_copy = 0;  // regions whose commands a copy replaced
  // Where the copies are taken from: these pixels must be drawn in this frame, since a
  // copy holds what its region's box shows at the region's end, not at the frame's.
  PixelBox copied_box;
};

class RegionCache {
 public:
  RegionCache();
  // Deletes its GL objects: the context must be current.
  ~RegionCache();
  RegionCache(const RegionCache&) = delete;
  RegionCache& operator=(const RegionCache&) = delete;

  // Call with the context current and the target framebuffer bound for drawing, right
  // before ImGui_ImplOpenGL3_RenderDrawData(&data); `clear` is what the framebuffer was
  // cleared to.
  RegionCacheFrame prepare(ImDrawData& data, ImVec4 clear);

  // For a frame whose framebuffer may not be of the frame's size (a window's back
  // buffer that has not taken its new size yet): its marks are dropped and nothing is
  // copied or drawn from a copy, and every region starts afresh in the next frame.
  void pass();

  [[nodiscard]] bool working() const noexcept { return !broken_; }

  struct Entry;

 private:
  bool target_copies_exactly();

  std::unordered_map<ImGuiID, std::unique_ptr<Entry>> entries_;
  bool broken_ = false;
  int checked_target_ = -1;           // the framebuffer whose format was checked
  std::vector<std::byte> spare_key_;  // a key's storage, kept for the next frame's
};

}  // namespace quarn::ui
