/*
 * Turns text into a drawable run by resolving a font, parsing its face and asking the renderer's
 * atlas for the glyphs, stopping at the first step that fails; titles take the same path.
 */
#include <quarn/assets/font_face.hpp>
#include <quarn/render/text/face_glyphs.hpp>
#include <quarn/render/text/text_renderer.hpp>

namespace quarn::render {

std::expected<TextRun, assets::OverlayAssetError> prepare_caption_run(TextRenderer& renderer, std::string_view text,
                                                                      float font_size,
                                                                      std::optional<std::string_view> font) {
  // Empty text succeeds before any font is looked up, and title_draws gives no passes for its
  // empty instance list.
  if (text.empty()) return TextRun{{}, {}, 1.0f, 1.0f, 0.0f};
  auto source = assets::resolve_font(renderer.fonts(), font);
  if (!source) return std::unexpected(std::move(source.error()));
  auto face = assets::parse_font_face(*source);
  if (!face) return std::unexpected(std::move(face.error()));
  text::FaceGlyphs glyphs(*face);
  auto run = renderer.atlas().ensure_glyphs(text, font_size, glyphs, source->ref);
  // Whatever stops ensure_glyphs is reported as a full atlas.
  if (!run) return std::unexpected(assets::OverlayAssetError{assets::OverlayAssetError::Kind::AtlasFull, {}, {}});
  return std::move(*run);
}

std::expected<TextRun, assets::OverlayAssetError> prepare_title_run(TextRenderer& renderer, const core::Title& title) {
  std::optional<std::string_view> font;
  if (title.font_path) font = *title.font_path;
  return prepare_caption_run(renderer, title.text, title.font_size, font);
}

}  // namespace quarn::render
