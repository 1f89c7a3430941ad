#pragma once
// The text and bitmap state of one compositor, used on its thread only: the font
// files read so far and the ready overlay bitmaps (the glyph atlas joins them). The
// preview's lives as long as the program, an export's for one export, so an export
// reads its fonts and decodes its stills afresh.

#include <quarn/assets/bitmap_cache.hpp>
#include <quarn/assets/font_ref.hpp>

namespace quarn::render {

class TextRenderer {
 public:
  static TextRenderer create() { return {}; }

  [[nodiscard]] assets::LoadedFonts& fonts() noexcept { return fonts_; }
  [[nodiscard]] assets::BitmapCache& bitmaps() noexcept { return bitmaps_; }

 private:
  assets::LoadedFonts fonts_;
  assets::BitmapCache bitmaps_;
};

}  // namespace quarn::render
