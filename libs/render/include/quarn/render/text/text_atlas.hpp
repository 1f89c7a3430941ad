#pragma once
// The glyph atlas every title and caption is drawn from: a 2048 x 4096 RGBA CPU copy
// holding each glyph once, at 64 pixels per em, as a multi-channel distance field
// (R, G, B) with the true distance in A; fixed-height shelves with sorted free spans;
// eviction of single glyphs, then of shelves, then a reset; and the layout of one
// line into glyph quads. Owned by one `TextRenderer`, used on its thread only.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <quarn/assets/font_ref.hpp>
#include <quarn/render/text/text_run.hpp>

namespace quarn::render::text {

inline constexpr std::uint32_t ATLAS_WIDTH = 2048;
inline constexpr std::uint32_t ATLAS_HEIGHT = 4096;
inline constexpr std::uint32_t CANONICAL_PX_RANGE = 32;
inline constexpr std::uint32_t GLYPH_EM_PX = 64;
inline constexpr std::uint32_t SHELF_HEIGHT = 160;

// A generated glyph: its bitmap size, its extent in font units (y upwards) and,
// once generated, width * height pixels of R, G, B and of the true distance.
struct GlyphBitmap {
  std::uint32_t width = 0, height = 0;
  double left = 0, bottom = 0, right = 0, top = 0;
  std::vector<std::uint8_t> msdf;
  std::vector<std::uint8_t> sdf;
};

// What the atlas needs of a parsed face and of the distance-field generator.
class AtlasFace {
 public:
  virtual ~AtlasFace() = default;
  [[nodiscard]] virtual std::uint16_t units_per_em() const = 0;
  [[nodiscard]] virtual std::optional<std::uint16_t> glyph_index(char32_t ch) const = 0;
  [[nodiscard]] virtual std::optional<std::uint16_t> advance(std::uint16_t glyph) const = 0;
  [[nodiscard]] virtual std::int16_t ascender() const = 0;
  [[nodiscard]] virtual std::int16_t descender() const = 0;
  [[nodiscard]] virtual bool has_kerning() const = 0;
  [[nodiscard]] virtual std::optional<std::int16_t> kerning(std::uint16_t left, std::uint16_t right) const = 0;
  // The shape of `ch` at 64 / units_per_em pixels per unit and a 32-pixel range:
  // size and extent only, or none for a glyph without outline.
  [[nodiscard]] virtual std::optional<GlyphBitmap> build_shape(char32_t ch) = 0;
  // Fills `msdf` and `sdf` of the bitmap the last `build_shape` returned.
  virtual void generate_fields(GlyphBitmap& bitmap) = 0;
};

struct FreeSpan {
  std::uint32_t x = 0, width = 0;
};
struct Shelf {
  std::vector<FreeSpan> free_spans;  // sorted by x, never touching
  std::uint32_t y = 0;
};
struct DirtyRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DirtyRect&) const = default;
};
struct GlyphKey {
  std::uint32_t font = 0;
  std::uint32_t ch = 0;
  bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(std::uint64_t(k.font) << 32 | k.ch);
  }
};
struct AtlasGlyph {
  float plane[4] = {0, 0, 0, 0};  // left, bottom, right, top in em units
  float uv_min[2] = {0, 0};
  float uv_max[2] = {0, 0};
  float advance = 0;  // em units
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
struct GlyphSlot {
  std::uint32_t x = 0, y = 0, padded_width = 0;
  // Shelves the cell covers from `y` down: more than one only for a glyph taller than
  // a shelf, which reserves the rows of every shelf it reaches into.
  std::uint32_t shelves = 1;
};
struct GlyphEntry {
  std::optional<AtlasGlyph> glyph;
  std::optional<GlyphSlot> slot;
  std::uint64_t use_tick = 0, run_tick = 0;
};

class TextAtlas {
 public:
  TextAtlas();

  [[nodiscard]] std::optional<TextRun> ensure_glyphs(std::string_view text, float size, AtlasFace& face,
                                                     const assets::FontRef& font);
  [[nodiscard]] std::optional<AtlasGlyph> rasterize_glyph(AtlasFace& face, const assets::FontRef& font, char32_t ch);
  [[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> alloc_rect(std::uint32_t padded_width);
  bool evict_glyphs(std::uint32_t padded_width);
  void evict_shelf();
  void reset();

  // The font number of `font`, appended on first sight.
  std::uint32_t font_number(const assets::FontRef& font);

  [[nodiscard]] std::span<const std::uint8_t> pixels() const noexcept { return {pixels_.get(), kPixelBytes}; }
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }
  [[nodiscard]] std::vector<DirtyRect> take_dirty() noexcept { return std::exchange(dirty_, {}); }
  [[nodiscard]] const std::vector<DirtyRect>& dirty() const noexcept { return dirty_; }
  [[nodiscard]] const std::vector<Shelf>& shelves() const noexcept { return shelves_; }
  [[nodiscard]] const std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash>& glyphs() const noexcept {
    return glyphs_;
  }
  [[nodiscard]] const std::vector<assets::FontRef>& fonts() const noexcept { return fonts_; }
  [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
  [[nodiscard]] std::uint32_t height() const noexcept { return height_; }
  [[nodiscard]] std::uint32_t next_shelf_y() const noexcept { return next_shelf_y_; }
  [[nodiscard]] std::uint64_t use_tick() const noexcept { return use_tick_; }
  [[nodiscard]] std::uint64_t run_tick() const noexcept { return run_tick_; }
  [[nodiscard]] std::uint64_t evictions() const noexcept { return evictions_; }

 private:
  [[nodiscard]] bool has_room(std::uint32_t padded_width) const;
  void free_cell(const GlyphSlot& slot, std::optional<std::uint32_t> except_shelf_y = std::nullopt);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> alloc_tall(std::uint32_t padded_width, std::uint32_t shelves);
  void copy_bitmap(const GlyphBitmap& bitmap, std::uint32_t x, std::uint32_t y);

  std::vector<Shelf> shelves_;
  std::uint32_t width_ = ATLAS_WIDTH, height_ = ATLAS_HEIGHT;
  std::uint32_t next_shelf_y_ = 0;
  struct FreePixels {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
  };
  static constexpr std::size_t kPixelBytes = std::size_t(ATLAS_WIDTH) * ATLAS_HEIGHT * 4;
  // From calloc: fresh pages from the system come zeroed and stay untouched until a
  // glyph is written, so an atlas that draws no text costs no 32 MiB of page faults.
  std::unique_ptr<std::uint8_t[], FreePixels> pixels_;
  std::vector<assets::FontRef> fonts_;
  std::vector<DirtyRect> dirty_;
  std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphs_;
  std::uint64_t generation_ = 1;
  std::uint64_t use_tick_ = 0, run_tick_ = 0, evictions_ = 0;
};

}  // namespace quarn::render::text
