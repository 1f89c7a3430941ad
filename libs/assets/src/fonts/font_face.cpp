/*
 * Opens font bytes with FreeType and owns the resulting library and face handles. Parsing copies
 * the source into the new FontFace, opens the first face in it and, if the source asks for a
 * weight, sets that on a variable font. A weight that cannot be set is no error; the applied
 * weight is then left empty.
 */
#include "quarn/assets/font_face.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

namespace quarn::assets {
namespace {

constexpr FT_ULong kWght = FT_MAKE_TAG('w', 'g', 'h', 't');

// Sets `weight` on the face's `wght` axis, keeping every other axis at its default.
std::optional<float> set_weight(FT_Face face, float weight) {
  if (!FT_HAS_MULTIPLE_MASTERS(face)) return std::nullopt;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0) return std::nullopt;
  std::vector<FT_Fixed> coords(mm->num_axis);
  std::optional<float> applied;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    coords[i] = mm->axis[i].def;
    if (mm->axis[i].tag == kWght) {
      // FreeType takes design coordinates in 16.16 fixed point: 400 becomes 26214400.
      coords[i] = static_cast<FT_Fixed>(std::lround(double(weight) * 65536.0));
      applied = weight;
    }
  }
  if (applied && FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data()) != 0) applied.reset();
  // FreeType allocated mm, so it is freed on both outcomes of the call above.
  FT_Done_MM_Var(face->glyph->library, mm);
  return applied;
}

}  // namespace

FontFace::FontFace(FontFace&& o) noexcept
    : library_(std::exchange(o.library_, nullptr)),
      face_(std::exchange(o.face_, nullptr)),
      source_(std::move(o.source_)),
      applied_weight_(o.applied_weight_) {}

FontFace& FontFace::operator=(FontFace&& o) noexcept {
  // The other side frees what this held when it goes.
  std::swap(library_, o.library_);
  std::swap(face_, o.face_);
  std::swap(source_, o.source_);
  std::swap(applied_weight_, o.applied_weight_);
  return *this;
}

FontFace::~FontFace() {
  // The face goes first: closing the library also destroys its faces, and the handle would then
  // dangle.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

std::expected<FontFace, OverlayAssetError> parse_font_face(const FontSource& source) {
  const auto invalid = [&] {
    return std::unexpected(OverlayAssetError{OverlayAssetError::Kind::InvalidFont, source.ref.to_string()});
  };
  FontFace out;
  out.source_ = source;
  if (FT_Init_FreeType(&out.library_) != 0) {
    out.library_ = nullptr;
    return invalid();
  }
  // FreeType does not copy this memory and reads it while the face lives, which is why the source
  // is stored beside the handles.
  const auto* data = reinterpret_cast<const FT_Byte*>(out.source_.bytes.data());
  if (FT_New_Memory_Face(out.library_, data, static_cast<FT_Long>(out.source_.bytes.size()), 0, &out.face_) != 0) {
    out.face_ = nullptr;
    return invalid();
  }
  if (out.source_.weight) out.applied_weight_ = set_weight(out.face_, *out.source_.weight);
  return out;
}

}  // namespace quarn::assets
