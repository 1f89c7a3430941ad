#pragma once
// What a marked region's pixels depend on in one frame's draw data: its own commands
// and vertices with the uploads that made its textures (texture_generation), and
// every triangle drawn before it that reaches into its box. Two
// frames with equal keys make the same pixels in the box, so the second may be drawn
// from a copy of the first's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <imgui.h>

#include "quarn/ui/paint/cached_region.hpp"

namespace quarn::ui {

// Framebuffer pixels with rows counted from the bottom, as GL's scissor counts them.
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
  [[nodiscard]] bool empty() const noexcept { return width <= 0 || height <= 0; }
};

// A callback other than the marks and the state reset: it may draw anything anywhere.
[[nodiscard]] bool foreign_callback(const ImDrawCmd& cmd) noexcept;

[[nodiscard]] PixelBox box_intersection(const PixelBox& a, const PixelBox& b) noexcept;
// The smallest box holding both; an empty box adds nothing.
[[nodiscard]] PixelBox box_union(const PixelBox& a, const PixelBox& b) noexcept;

// The framebuffer's size in pixels as the OpenGL 3 back end takes it from `data`.
[[nodiscard]] PixelBox framebuffer_box(const ImDrawData& data) noexcept;
// The scissor the back end sets for `cmd`, with its arithmetic; nothing for a command
// it skips.
[[nodiscard]] std::optional<PixelBox> backend_scissor(const ImDrawData& data, const ImDrawCmd& cmd) noexcept;

// What the frame's pixels depend on besides the draw data.
struct RegionContext {
  ImVec4 clear{};            // the colour the framebuffer is cleared to
  ImTextureID font_atlas{};  // the one texture allowed beneath a region
};

struct RegionFrame {
  int list = 0;       // index in the draw data's lists
  int begin_cmd = 0;  // the marks' commands in that list
  int end_cmd = 0;
  PixelBox box;  // where the region's commands may draw, within the framebuffer
  std::vector<std::byte> key;
};

// The region `mark` as drawn in `data`; nothing when it cannot be told from the draw
// data alone what its box will hold: its marks are missing, it draws nothing, or a
// callback of someone else's or a texture other than the font atlas lies in it or
// beneath it. `reuse` lends its storage to the key.
[[nodiscard]] std::optional<RegionFrame> find_region(const ImDrawData& data, const RegionMark& mark,
                                                     const RegionContext& context, std::vector<std::byte> reuse = {});

}  // namespace quarn::ui
