#pragma once
// Which pixels of a frame can differ from the frame drawn before it, told from the two
// frames' draw data alone, so that a window which keeps its back buffer redraws only
// those. The framebuffer is cut into square tiles; each tile's hash follows, in drawing
// order, every triangle that may touch it with its vertices, its scissor and the upload
// that made its texture (texture_generation). A tile whose hash changed, or that shows
// a texture whose pixels no upload tells, has changed. When the draw data cannot say
// (the first frame, a new framebuffer size, a callback of someone else's) the whole
// framebuffer has.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "quarn/ui/paint/region_key.hpp"

namespace quarn::ui {

class FrameDamage {
 public:
  static constexpr int kTile = 32;  // pixels a side
  // A frame's changes go in at most this many boxes (damage_boxes.hpp), and two
  // share one whenever that adds no more than kBoxSlack pixels to theirs: each box
  // is another pass over the frame's triangles, which a few tiles' pixels outweigh
  // only when the two lie close.
  static constexpr std::size_t kMostBoxes = 4;
  static constexpr long long kBoxSlack = 64 * 1024;

  // Boxes (rows from the bottom, as GL counts them) holding every pixel of `data`
  // that may differ from the frame passed before; none when none may, the whole
  // framebuffer alone when it cannot be told. Each call makes `data` the frame the
  // next one is compared with.
  [[nodiscard]] std::vector<PixelBox> next(const ImDrawData& data, const RegionContext& context);
  // The next frame is taken as changed everywhere: what was drawn before it is gone.
  void forget() noexcept { known_ = false; }

 private:
  bool known_ = false;
  std::uint64_t frame_hash_ = 0;  // what every pixel depends on: size, origin, clear
  int columns_ = 0, rows_ = 0;
  std::vector<std::uint64_t> tiles_, last_tiles_;
  std::vector<bool> unknown_;  // tiles showing a texture no upload tells of
};

// Narrows every command of `data` to `box` exactly as the OpenGL 3 back end draws
// it, so that inside the box the pixels are those the whole frame makes and outside
// it nothing is drawn. False, with `data` untouched, when the back end's scissor
// arithmetic cannot be reproduced in whole pixels (a framebuffer scale other than
// one, an origin between pixels).
[[nodiscard]] bool clip_draw_data(ImDrawData& data, const PixelBox& box);

}  // namespace quarn::ui
