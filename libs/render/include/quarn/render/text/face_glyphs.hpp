#pragma once
// A parsed face as the atlas sees it: FreeType's character map, unscaled advances
// (after the weight is set), ascender and descender, our own legacy kerning reader,
// and the distance-field generator. Lives for one line layout or longer, on the
// face's thread.

#include <memory>

#include <quarn/assets/font_face.hpp>
#include <quarn/render/text/text_atlas.hpp>

namespace quarn::render::text {

class FaceGlyphs final : public AtlasFace {
 public:
  explicit FaceGlyphs(const assets::FontFace& face);
  ~FaceGlyphs() override;
  FaceGlyphs(const FaceGlyphs&) = delete;
  FaceGlyphs& operator=(const FaceGlyphs&) = delete;

  [[nodiscard]] std::uint16_t units_per_em() const override;
  [[nodiscard]] std::optional<std::uint16_t> glyph_index(char32_t ch) const override;
  [[nodiscard]] std::optional<std::uint16_t> advance(std::uint16_t glyph) const override;
  [[nodiscard]] std::int16_t ascender() const override;
  [[nodiscard]] std::int16_t descender() const override;
  [[nodiscard]] bool has_kerning() const override;
  [[nodiscard]] std::optional<std::int16_t> kerning(std::uint16_t left, std::uint16_t right) const override;
  [[nodiscard]] std::optional<GlyphBitmap> build_shape(char32_t ch) override;
  void generate_fields(GlyphBitmap& bitmap) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quarn::render::text
