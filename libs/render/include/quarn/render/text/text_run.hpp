#pragma once
// One laid-out line of glyph quads, in pixels of the text's own size.

#include <cstdint>
#include <vector>

namespace quarn::render {

// pos and size relative to the run's top-left corner, y downwards; the GPU record
// is the same 32 bytes once divided by the run's size.
struct GlyphInstance {
  float pos[2] = {0, 0};
  float size[2] = {0, 0};
  float uv_min[2] = {0, 0};
  float uv_max[2] = {0, 0};
};
static_assert(sizeof(GlyphInstance) == 32);

struct TextRun {
  std::vector<GlyphInstance> instances;
  // Per quad, the index in Unicode scalar values over the whole text (characters
  // that gave no quad counted too) of the character that made it.
  std::vector<std::uint32_t> char_indices;
  float width = 0.0f;   // advance width rounded up, at least 1
  float height = 0.0f;  // ascent - descent rounded up, at least 1
  float ascent = 0.0f;  // from the top edge down to the baseline
};

}  // namespace quarn::render
