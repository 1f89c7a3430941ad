#pragma once
// The glyph distance-field generator: a character's outline from FreeType, its
// bitmap size at a scale and range, and its three-channel field (edge colouring,
// per-channel pseudo-distance, error correction) and one-channel true distance
// field, signed by the non-zero winding rule so that overlapping contours fill.
//
// Byte = round(255 * clamp(d / range + 0.5, 0, 1)), d in pixels, positive inside;
// rows run from the top of the extent downwards.

#include <cstdint>
#include <optional>
#include <vector>

#include "text/mtsdf/shape.hpp"

struct FT_FaceRec_;

namespace quarn::render::mtsdf {

// Sides past this are never generated: the atlas refuses them anyway, and a user
// font's huge outline must not allocate gigabytes.
inline constexpr std::uint32_t kMaxFieldSide = 4096;

struct GlyphShape {
  Shape shape;  // in bitmap pixels, y upwards, origin at the extent's bottom-left
  std::uint32_t width = 0, height = 0;
  double left = 0, bottom = 0, right = 0, top = 0;  // extent in font units
};

// Outline of a glyph index in font units (closed contours, zero-length edges and
// empty contours dropped, counter-clockwise outside), or none without an outline.
[[nodiscard]] std::optional<Shape> load_outline(FT_FaceRec_* face, std::uint32_t glyph_index);

// Places an outline: w = ceil((r - l) * scale + 2 * range), likewise h. None for an
// empty shape or non-finite coordinates.
[[nodiscard]] std::optional<GlyphShape> place_shape(Shape outline, double scale, double range);

class ShapeBuilder {
 public:
  explicit ShapeBuilder(FT_FaceRec_* face) : face_(face) {}
  void set_scale(double pixels_per_unit) { scale_ = pixels_per_unit; }
  void set_range(double pixels) { range_ = pixels; }
  // The character's shape, mapped through the face's character map.
  [[nodiscard]] std::optional<GlyphShape> build(char32_t ch) const;
  [[nodiscard]] std::optional<GlyphShape> build_glyph(std::uint32_t glyph_index) const;

 private:
  FT_FaceRec_* face_;
  double scale_ = 1;
  double range_ = 32;
};

struct FieldOptions {
  double angle_threshold = 3.0;  // radians between edge directions below which a joint is a corner
  bool error_correction = true;
};

// width * height * 3 bytes (R, G, B). Empty when the shape has a zero or oversized side.
[[nodiscard]] std::vector<std::uint8_t> generate_msdf(const GlyphShape& shape, double range,
                                                      const FieldOptions& options = {});
// width * height bytes of the true signed distance.
[[nodiscard]] std::vector<std::uint8_t> generate_sdf(const GlyphShape& shape, double range);

// Both in one pass over the pixels, as the atlas wants them: R, G, B, true distance.
struct GlyphFields {
  std::vector<std::uint8_t> msdf;
  std::vector<std::uint8_t> sdf;
};
[[nodiscard]] GlyphFields generate_fields(const GlyphShape& shape, double range, const FieldOptions& options = {});

}  // namespace quarn::render::mtsdf
