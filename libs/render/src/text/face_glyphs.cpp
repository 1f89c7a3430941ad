/*
 * Answers metric and kerning queries for one FreeType face in unscaled font units, and turns its
 * characters into distance-field bitmaps. A bitmap takes two calls that share the last built
 * shape: build_shape stores it and returns its box without pixels, then generate_fields fills in
 * the pixels.
 */
#include "quarn/render/text/face_glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "text/kern_table.hpp"
#include "text/mtsdf/generator.hpp"

namespace quarn::render::text {

struct FaceGlyphs::State {
  // Borrowed: nothing here releases it, so the face must stay alive as long as this object.
  FT_Face face = nullptr;
  std::uint16_t upem = 1000;
  KernTable kern;
  // Holds no face until the constructor body replaces it.
  mtsdf::ShapeBuilder builder{nullptr};
  std::optional<mtsdf::GlyphShape> last;
};

FaceGlyphs::FaceGlyphs(const assets::FontFace& face) : state_(std::make_unique<State>()) {
  state_->face = face.face();
  // A face without units per em (a bitmap-only font) has no outlines to scale.
  if (state_->face->units_per_EM != 0) state_->upem = state_->face->units_per_EM;
  state_->kern = KernTable::load(state_->face);
  state_->builder = mtsdf::ShapeBuilder(state_->face);
  // Converts font units to field pixels, so that one em spans GLYPH_EM_PX whatever the font's own
  // units are.
  state_->builder.set_scale(double(GLYPH_EM_PX) / state_->upem);
  state_->builder.set_range(CANONICAL_PX_RANGE);
}

// Defined here because unique_ptr needs the complete State to destroy it.
FaceGlyphs::~FaceGlyphs() = default;

std::uint16_t FaceGlyphs::units_per_em() const { return state_->upem; }

std::optional<std::uint16_t> FaceGlyphs::glyph_index(char32_t ch) const {
  const FT_UInt g = FT_Get_Char_Index(state_->face, FT_ULong(ch));
  // FreeType returns 0 when the font has no glyph for the character. Indices above 16 bits are
  // refused, since cutting them down would name another glyph.
  if (g == 0 || g > 0xFFFF) return std::nullopt;
  return std::uint16_t(g);
}

std::optional<std::uint16_t> FaceGlyphs::advance(std::uint16_t glyph) const {
  FT_Fixed a = 0;
  if (FT_Get_Advance(state_->face, glyph, FT_LOAD_NO_SCALE, &a) != 0 || a < 0 || a > 0xFFFF) return std::nullopt;
  return std::uint16_t(a);
}

std::int16_t FaceGlyphs::ascender() const { return state_->face->ascender; }
std::int16_t FaceGlyphs::descender() const { return state_->face->descender; }
bool FaceGlyphs::has_kerning() const { return !state_->kern.empty(); }

std::optional<std::int16_t> FaceGlyphs::kerning(std::uint16_t left, std::uint16_t right) const {
  return state_->kern.lookup(left, right);
}

std::optional<GlyphBitmap> FaceGlyphs::build_shape(char32_t ch) {
  // Overwritten even when the build fails, so a following generate_fields does nothing instead of
  // drawing the previous character.
  state_->last = state_->builder.build(ch);
  if (!state_->last) return std::nullopt;
  const mtsdf::GlyphShape& s = *state_->last;
  return GlyphBitmap{s.width, s.height, s.left, s.bottom, s.right, s.top, {}, {}};
}

// The bitmap must come from the latest build_shape call, because the pixels are made from that
// shape and not from the bitmap's box.
void FaceGlyphs::generate_fields(GlyphBitmap& bitmap) {
  if (!state_->last) return;
  auto fields = mtsdf::generate_fields(*state_->last, CANONICAL_PX_RANGE);
  bitmap.msdf = std::move(fields.msdf);
  bitmap.sdf = std::move(fields.sdf);
}

}  // namespace quarn::render::text
