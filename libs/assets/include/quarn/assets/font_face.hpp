#pragma once
// A parsed font face for the glyph atlas: face index 0 of a `FontSource`'s bytes
// through FreeType, with the source's weight set on the `wght` axis.
//
// The face borrows the bytes (a file's buffer is kept alive through the source's
// owner) and owns its own FreeType library, so faces on different threads share
// nothing. Parse one per run; FreeType loads glyphs lazily. Not copyable.

#include <expected>
#include <memory>

#include "quarn/assets/font_ref.hpp"
#include "quarn/assets/overlay_bitmap.hpp"

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace quarn::assets {

class FontFace {
 public:
  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace();

  // FreeType's face; valid while this object lives. The caller sets sizes and loads
  // glyphs on it but never frees it.
  [[nodiscard]] FT_FaceRec_* face() const noexcept { return face_; }
  [[nodiscard]] const FontSource& source() const noexcept { return source_; }
  // The `wght` value set, or none when the source has no weight or the face no axis.
  [[nodiscard]] std::optional<float> applied_weight() const noexcept { return applied_weight_; }

 private:
  friend std::expected<FontFace, OverlayAssetError> parse_font_face(const FontSource& source);
  FontFace() = default;
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  FontSource source_;
  std::optional<float> applied_weight_;
};

// `InvalidFont` (naming the reference) when FreeType cannot read face 0. A weight
// outside the axis range is clamped by FreeType; a face without `wght` ignores it.
[[nodiscard]] std::expected<FontFace, OverlayAssetError> parse_font_face(const FontSource& source);

}  // namespace quarn::assets
