#pragma once
// The text and bitmap state of one compositor, used on its thread only: the font
// files read so far, the ready overlay bitmaps and the glyph atlas. The preview's
// lives as long as the program, an export's for one export, so an export reads its
// fonts, decodes its stills and generates its glyphs afresh. The preview's takes its
// stills from a `StillLoader`, so that its thread never waits on a decode.

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include <quarn/assets/bitmap_cache.hpp>
#include <quarn/assets/font_ref.hpp>
#include <quarn/core/document/clip.hpp>
#include <quarn/render/text/text_atlas.hpp>

namespace quarn::render {

class StillLoader;

class TextRenderer {
 public:
  TextRenderer() : atlas_(std::make_unique<text::TextAtlas>()) {}
  static TextRenderer create() { return {}; }

  [[nodiscard]] assets::LoadedFonts& fonts() noexcept { return fonts_; }
  [[nodiscard]] assets::BitmapCache& bitmaps() noexcept { return bitmaps_; }
  [[nodiscard]] text::TextAtlas& atlas() noexcept { return *atlas_; }
  // Stills come from `loader` from now on instead of being decoded on this thread.
  void decode_stills_with(std::shared_ptr<StillLoader> loader) noexcept { stills_ = std::move(loader); }
  [[nodiscard]] StillLoader* still_loader() const noexcept { return stills_.get(); }

 private:
  assets::LoadedFonts fonts_;
  assets::BitmapCache bitmaps_;
  // On the heap: the atlas's 32 MiB buffer stays put when the renderer moves.
  std::unique_ptr<text::TextAtlas> atlas_;
  std::shared_ptr<StillLoader> stills_;
};

// The run of a title's text at its font size and font, or the font's error, or
// `AtlasFull`. Empty text is the empty run (width and height 1) whatever the font.
[[nodiscard]] std::expected<TextRun, assets::OverlayAssetError> prepare_title_run(TextRenderer& renderer,
                                                                                  const core::Title& title);
[[nodiscard]] std::expected<TextRun, assets::OverlayAssetError> prepare_caption_run(
    TextRenderer& renderer, std::string_view text, float font_size, std::optional<std::string_view> font);

}  // namespace quarn::render
