// Glyph placement: shelves, best-fit spans, eviction and reset.
#include "quarn/render/text/text_atlas.hpp"

#include <algorithm>
#include <filesystem>
#include <new>

namespace quarn::render::text {

namespace {

constexpr std::uint32_t round_up8(std::uint32_t v) { return (v + 7) / 8 * 8; }

// The padded cell: at least one unwritten column and row after the glyph, and
// cells 8-aligned.
constexpr std::uint32_t padded(std::uint32_t v) { return round_up8(v + 1); }

// Packaged fonts match by pointer or else by id, and a null pointer matches only another null.
// Paths are compared element by element, so "a//b" equals "a/b".
bool same_font(const assets::FontRef& a, const assets::FontRef& b) {
  if (a.kind != b.kind) return false;
  using K = assets::FontRef::Kind;
  switch (a.kind) {
    case K::Packaged: return a.packaged == b.packaged || (a.packaged && b.packaged && a.packaged->id == b.packaged->id);
    case K::UnknownPackaged: return a.text == b.text;
    case K::Path: return std::filesystem::path(a.text) == std::filesystem::path(b.text);
  }
  return false;
}

// True when the cell occupies the shelf starting at shelf_y. The range is half-open: a two-shelf
// cell at y = 0 covers the shelves at 0 and SHELF_HEIGHT but not the one at 2 * SHELF_HEIGHT.
bool covers(const GlyphSlot& s, std::uint32_t shelf_y) {
  return shelf_y >= s.y && shelf_y < s.y + s.shelves * SHELF_HEIGHT;
}

// Keeps the spans sorted by x and merged where they touch. Adding {8, 16} between {0, 8} and {24,
// 8} first joins the right one to {8, 24}, then the left one to {0, 32}.
void insert_span(Shelf& shelf, FreeSpan span) {
  auto& spans = shelf.free_spans;
  auto it = std::find_if(spans.begin(), spans.end(), [&](const FreeSpan& f) { return f.x >= span.x; });
  it = spans.insert(it, span);
  // The right neighbour goes first because erasing it leaves `it` valid for the merge on the left.
  if (auto next = it + 1; next != spans.end() && it->x + it->width == next->x) {
    it->width += next->width;
    spans.erase(next);
  }
  if (it != spans.begin()) {
    auto prev = it - 1;
    if (prev->x + prev->width == it->x) {
      prev->width += it->width;
      spans.erase(it);
    }
  }
}

}  // namespace

// Zeroed memory reads as far outside any glyph, since byte 0 is the lowest clamped distance.
TextAtlas::TextAtlas() : pixels_(static_cast<std::uint8_t*>(std::calloc(kPixelBytes, 1))) {
  if (!pixels_) throw std::bad_alloc();
}

// The number is the font's position in fonts_ and forms part of each glyph key. reset() leaves
// fonts_ alone, so numbers hold across resets.
std::uint32_t TextAtlas::font_number(const assets::FontRef& font) {
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    if (same_font(fonts_[i], font)) return std::uint32_t(i);
  fonts_.push_back(font);
  return std::uint32_t(fonts_.size() - 1);
}

// Tests the same two sources alloc_rect draws on, a fresh shelf or a wide enough span. `w` is the
// padded width.
bool TextAtlas::has_room(std::uint32_t w) const {
  if (next_shelf_y_ + SHELF_HEIGHT <= height_) return true;
  for (const Shelf& s : shelves_)
    for (const FreeSpan& f : s.free_spans)
      if (f.width >= w) return true;
  return false;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> TextAtlas::alloc_rect(std::uint32_t w) {
  Shelf* best_shelf = nullptr;
  std::size_t best_span = 0;
  for (Shelf& s : shelves_)
    for (std::size_t i = 0; i < s.free_spans.size(); ++i) {
      const FreeSpan& f = s.free_spans[i];
      // The narrowest span that fits wins, which spares wide spans for wide glyphs; on a tie the
      // first one found stays.
      if (f.width >= w && (best_shelf == nullptr || f.width < best_shelf->free_spans[best_span].width)) {
        best_shelf = &s;
        best_span = i;
      }
    }
  if (best_shelf != nullptr) {
    FreeSpan& f = best_shelf->free_spans[best_span];
    const std::uint32_t x = f.x;
    // An exact fit removes the span, so no zero-width spans are left behind.
    if (f.width == w) {
      best_shelf->free_spans.erase(best_shelf->free_spans.begin() + std::ptrdiff_t(best_span));
    } else {
      f.x += w;
      f.width -= w;
    }
    return std::pair{x, best_shelf->y};
  }
  if (next_shelf_y_ + SHELF_HEIGHT > height_) return std::nullopt;
  Shelf shelf{{}, next_shelf_y_};
  next_shelf_y_ += SHELF_HEIGHT;
  // The new cell starts at x = 0 and the rest of the shelf becomes its only span.
  if (w < width_) shelf.free_spans.push_back({w, width_ - w});
  shelves_.push_back(std::move(shelf));
  return std::pair{std::uint32_t(0), shelves_.back().y};
}

// Places a glyph taller than one shelf on `count` fresh consecutive shelves, never in existing
// spans. The space to its right is offered shelf by shelf to glyphs of one shelf's height.
std::optional<std::pair<std::uint32_t, std::uint32_t>> TextAtlas::alloc_tall(std::uint32_t w, std::uint32_t count) {
  // The sum is taken in 64 bits so that a large count cannot wrap past the height test.
  if (std::uint64_t(next_shelf_y_) + std::uint64_t(count) * SHELF_HEIGHT > height_) return std::nullopt;
  const std::uint32_t y = next_shelf_y_;
  for (std::uint32_t i = 0; i < count; ++i) {
    Shelf shelf{{}, next_shelf_y_};
    next_shelf_y_ += SHELF_HEIGHT;
    if (w < width_) shelf.free_spans.push_back({w, width_ - w});
    shelves_.push_back(std::move(shelf));
  }
  return std::pair{std::uint32_t(0), y};
}

// Returns the cell's columns to each shelf it covered. evict_shelf excludes the shelf it is
// clearing, because it rewrites that shelf's spans as a whole.
void TextAtlas::free_cell(const GlyphSlot& slot, std::optional<std::uint32_t> except_shelf_y) {
  for (std::uint32_t i = 0; i < slot.shelves; ++i) {
    const std::uint32_t y = slot.y + i * SHELF_HEIGHT;
    // An empty optional equals no y, so by default no shelf is skipped.
    if (except_shelf_y == y) continue;
    auto shelf = std::find_if(shelves_.begin(), shelves_.end(), [&](const Shelf& s) { return s.y == y; });
    if (shelf != shelves_.end()) insert_span(*shelf, {slot.x, slot.padded_width});
  }
}

// Evicts one glyph at a time until a cell of width `w` fits. The victim is the one whose removal
// leaves the widest free span on its first shelf: a 40-wide cell with 16 free on its left and 24
// on its right scores 80. Returns false when no candidate is left.
bool TextAtlas::evict_glyphs(std::uint32_t w) {
  for (;;) {
    if (has_room(w)) return true;
    if (glyphs_.empty()) return false;
    auto chosen = glyphs_.end();
    std::uint64_t best_gain = 0;
    for (auto it = glyphs_.begin(); it != glyphs_.end(); ++it) {
      const GlyphEntry& e = it->second;
      // Entries without a cell free nothing, and glyphs used in the current run must keep their
      // place while it is being built.
      if (!e.slot || e.run_tick == run_tick_) continue;
      const GlyphSlot& s = *e.slot;
      std::uint64_t gain = s.padded_width;
      auto shelf = std::find_if(shelves_.begin(), shelves_.end(), [&](const Shelf& sh) { return sh.y == s.y; });
      if (shelf != shelves_.end()) {
        for (const FreeSpan& f : shelf->free_spans)
          if (f.x + f.width == s.x) {
            gain += f.width;
            break;
          }
        for (const FreeSpan& f : shelf->free_spans)
          if (f.x == s.x + s.padded_width) {
            gain += f.width;
            break;
          }
      }
      // Equal gains go to the glyph used longest ago.
      if (chosen == glyphs_.end() || gain > best_gain || (gain == best_gain && e.use_tick < chosen->second.use_tick)) {
        chosen = it;
        best_gain = gain;
      }
    }
    if (chosen == glyphs_.end()) return false;
    // Copied first, because erasing the entry destroys the slot that free_cell still needs.
    const GlyphSlot slot = *chosen->second.slot;
    glyphs_.erase(chosen);
    ++evictions_;
    free_cell(slot);
  }
}

// Clears the shelf whose most recent use lies furthest back, passing over shelves that hold a
// glyph of the current run. A shelf with no glyphs has recency 0 and so is preferred.
void TextAtlas::evict_shelf() {
  if (shelves_.empty()) return;
  std::size_t chosen = shelves_.size();
  if (glyphs_.empty()) {
    chosen = 0;
  } else {
    std::uint64_t best = 0;
    for (std::size_t i = 0; i < shelves_.size(); ++i) {
      bool in_run = false;
      std::uint64_t recency = 0;
      for (const auto& [key, e] : glyphs_) {
        if (!e.slot || !covers(*e.slot, shelves_[i].y)) continue;
        if (e.run_tick == run_tick_) in_run = true;
        recency = std::max(recency, e.use_tick);
      }
      if (in_run) continue;
      if (chosen == shelves_.size() || recency < best) {
        chosen = i;
        best = recency;
      }
    }
    // Each shelf serves the current run, so nothing is evicted and rasterize_glyph falls back to
    // reset() if allocation fails.
    if (chosen == shelves_.size()) return;
  }
  const std::uint32_t y = shelves_[chosen].y;
  for (auto it = glyphs_.begin(); it != glyphs_.end();) {
    if (it->second.slot && covers(*it->second.slot, y)) {
      const GlyphSlot slot = *it->second.slot;
      it = glyphs_.erase(it);
      ++evictions_;
      // A tall glyph crossing this shelf disappears entirely, so its columns on the other shelves
      // are given back too.
      free_cell(slot, y);
    } else {
      ++it;
    }
  }
  shelves_[chosen].free_spans = {{0, width_}};
}

// Drops all placements, so earlier texture coordinates no longer apply; the raised generation_
// marks that. The dirty list becomes the whole atlas because every pixel was cleared.
void TextAtlas::reset() {
  shelves_.clear();
  next_shelf_y_ = 0;
  std::fill_n(pixels_.get(), kPixelBytes, std::uint8_t{0});
  glyphs_.clear();
  ++generation_;
  dirty_ = {{0, 0, width_, height_}};
}

void TextAtlas::copy_bitmap(const GlyphBitmap& b, std::uint32_t x, std::uint32_t y) {
  const std::size_t n = std::size_t(b.width) * b.height;
  // Position is checked before size, so the unsigned subtractions cannot wrap. A bitmap that does
  // not fit or has too few bytes is not copied at all.
  if (x > width_ || y > height_ || b.width > width_ - x || b.height > height_ - y || b.msdf.size() < n * 3 ||
      b.sdf.size() < n)
    return;
  for (std::uint32_t r = 0; r < b.height; ++r) {
    std::uint8_t* row = pixels_.get() + (std::size_t(y) + r) * width_ * 4 + std::size_t(x) * 4;
    for (std::uint32_t c = 0; c < b.width; ++c) {
      const std::size_t i = std::size_t(r) * b.width + c;
      row[c * 4 + 0] = b.msdf[i * 3 + 0];
      row[c * 4 + 1] = b.msdf[i * 3 + 1];
      row[c * 4 + 2] = b.msdf[i * 3 + 2];
      row[c * 4 + 3] = b.sdf[i];
    }
  }
}

// Returns the cached glyph or builds, places and records it. An empty result means a character
// that is unmapped, has nothing to draw or cannot be placed.
std::optional<AtlasGlyph> TextAtlas::rasterize_glyph(AtlasFace& face, const assets::FontRef& font, char32_t ch) {
  const GlyphKey key{font_number(font), std::uint32_t(ch)};
  ++use_tick_;
  // A hit refreshes both ticks, which protects the glyph from eviction during this run. Entries
  // cached as empty also return here, without building the shape again.
  if (auto it = glyphs_.find(key); it != glyphs_.end()) {
    it->second.use_tick = use_tick_;
    it->second.run_tick = run_tick_;
    return it->second.glyph;
  }
  const auto index = face.glyph_index(ch);
  if (!index) return std::nullopt;
  const GlyphEntry empty{std::nullopt, std::nullopt, use_tick_, run_tick_};
  auto bitmap = face.build_shape(ch);
  if (!bitmap || bitmap->width == 0 || bitmap->height == 0) {
    glyphs_[key] = empty;
    return std::nullopt;
  }
  // Clamping before padding keeps the additions from wrapping. A width of 39 pads to 40, while 40
  // pads to 48 because one spare column is required.
  const std::uint32_t pw = padded(std::min(bitmap->width, 1u << 30));
  const std::uint32_t ph = padded(std::min(bitmap->height, 1u << 30));
  // A glyph no shelf arrangement can hold keeps its advance and draws nothing.
  if (pw > width_ || ph > (height_ / SHELF_HEIGHT) * SHELF_HEIGHT) {
    glyphs_[key] = empty;
    return std::nullopt;
  }
  // The costly field generation waits until the glyph is known to fit the atlas.
  face.generate_fields(*bitmap);
  const std::uint32_t shelves_needed = (ph + SHELF_HEIGHT - 1) / SHELF_HEIGHT;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> at;
  if (shelves_needed == 1) {
    // Tries the mildest step first: free space, then single glyphs, then a whole shelf. Only if
    // allocation still fails is the atlas reset, which also discards the current run's glyphs.
    if (!has_room(pw) && !evict_glyphs(pw)) evict_shelf();
    at = alloc_rect(pw);
    if (!at) {
      reset();
      at = alloc_rect(pw);
    }
  } else {
    // Tall glyphs need fresh shelves, which eviction does not produce, so the only fallback is a
    // reset.
    at = alloc_tall(pw, shelves_needed);
    if (!at) {
      reset();
      at = alloc_tall(pw, shelves_needed);
    }
  }
  if (!at) return std::nullopt;
  const auto [x, y] = *at;
  copy_bitmap(*bitmap, x, y);
  dirty_.push_back({x, y, bitmap->width, bitmap->height});
  const double upem = face.units_per_em();
  AtlasGlyph g;
  // Font units divided by units per em: a left edge at -62.5 in a 1000-unit font becomes -0.0625.
  // The extent includes the range margin, matching the bitmap that the texture coordinates span.
  g.plane[0] = float(bitmap->left / upem);
  g.plane[1] = float(bitmap->bottom / upem);
  g.plane[2] = float(bitmap->right / upem);
  g.plane[3] = float(bitmap->top / upem);
  g.uv_min[0] = float(x) / float(width_);
  g.uv_min[1] = float(y) / float(height_);
  g.uv_max[0] = float(x + bitmap->width) / float(width_);
  g.uv_max[1] = float(y + bitmap->height) / float(height_);
  g.advance = float(face.advance(*index).value_or(0) / upem);
  g.x = x;
  g.y = y;
  g.width = bitmap->width;
  g.height = bitmap->height;
  // The slot records the padded width, so freeing it later returns the whole cell and not just the
  // bitmap's columns.
  glyphs_[key] = GlyphEntry{g, GlyphSlot{x, y, pw, shelves_needed}, use_tick_, run_tick_};
  return g;
}

}  // namespace quarn::render::text
