// The glyph atlas with a fake face whose generator makes bitmaps of fixed sizes:
// cells, best fit, span merging, the eviction order, resets, tall and oversized
// glyphs, and the line layout's rules.
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <quarn/render/text/text_atlas.hpp>

namespace quarn::render::text {
namespace {

struct FakeGlyph {
  std::uint32_t width = 10, height = 20;
  std::uint16_t advance = 500;
};

// Glyph index = character; every pixel of a bitmap holds the character's low byte.
class FakeFace : public AtlasFace {
 public:
  std::uint16_t upem = 1000;
  std::int16_t asc = 800, desc = -200;
  std::map<char32_t, FakeGlyph> glyphs;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::int16_t> kerns;
  int shapes_built = 0;

  std::uint16_t units_per_em() const override { return upem; }
  std::optional<std::uint16_t> glyph_index(char32_t ch) const override {
    if (!glyphs.contains(ch)) return std::nullopt;
    return std::uint16_t(ch);
  }
  std::optional<std::uint16_t> advance(std::uint16_t g) const override { return glyphs.at(g).advance; }
  std::int16_t ascender() const override { return asc; }
  std::int16_t descender() const override { return desc; }
  bool has_kerning() const override { return !kerns.empty(); }
  std::optional<std::int16_t> kerning(std::uint16_t l, std::uint16_t r) const override {
    auto it = kerns.find({l, r});
    if (it == kerns.end()) return std::nullopt;
    return it->second;
  }
  std::optional<GlyphBitmap> build_shape(char32_t ch) override {
    ++shapes_built;
    const FakeGlyph& g = glyphs.at(ch);
    if (ch == U' ') return std::nullopt;
    GlyphBitmap b;
    b.width = g.width;
    b.height = g.height;
    b.left = -100;
    b.bottom = -200;
    b.right = b.left + g.width * 1000.0 / 64;
    b.top = b.bottom + g.height * 1000.0 / 64;
    last_ = ch;
    return b;
  }
  void generate_fields(GlyphBitmap& b) override {
    const std::size_t n = std::size_t(b.width) * b.height;
    b.msdf.assign(n * 3, std::uint8_t(last_));
    b.sdf.assign(n, std::uint8_t(last_));
  }

 private:
  char32_t last_ = 0;
};

const assets::FontRef kFont = assets::FontRef::parse("/fonts/fake.ttf");

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// Full-width filler glyphs start here, one shelf each.
constexpr char32_t kWide = 0x400;

TEST(TextAtlas, CellsArePaddedToEightAndTheFirstOpensShelfZero) {
  struct Case {
    std::uint32_t width, padded;
  };
  for (const Case c : {Case{7, 8}, Case{8, 16}, Case{1, 8}, Case{15, 16}, Case{16, 24}}) {
    TextAtlas atlas;
    FakeFace face;
    face.glyphs[U'A'] = {c.width, 30};
    const auto g = atlas.rasterize_glyph(face, kFont, U'A');
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->x, 0u);
    EXPECT_EQ(g->y, 0u);
    ASSERT_EQ(atlas.shelves().size(), 1u);
    ASSERT_EQ(atlas.shelves()[0].free_spans.size(), 1u);
    EXPECT_EQ(atlas.shelves()[0].free_spans[0].x, c.padded) << c.width;
    EXPECT_EQ(atlas.glyphs().at({0, U'A'}).slot->padded_width, c.padded);
    EXPECT_FLOAT_EQ(g->uv_max[0], float(c.width) / 2048);
    EXPECT_FLOAT_EQ(g->uv_max[1], 30.0f / 4096);
    ASSERT_EQ(atlas.dirty().size(), 1u);
    EXPECT_EQ(atlas.dirty()[0], (DirtyRect{0, 0, c.width, 30}));
    // Only the glyph's rectangle is written: the padding column stays zero.
    const auto& px = atlas.pixels();
    EXPECT_EQ(px[std::size_t(29) * 8192 + (c.width - 1) * 4 + 3], std::uint8_t('A'));
    EXPECT_EQ(px[std::size_t(29) * 8192 + c.width * 4], 0);
    EXPECT_EQ(px[std::size_t(30) * 8192], 0);
  }
}

TEST(TextAtlas, AllocRectTakesTheNarrowestSpanThatFits) {
  TextAtlas atlas;
  EXPECT_EQ(atlas.alloc_rect(2048 - 100), (std::pair{0u, 0u}));
  EXPECT_EQ(atlas.alloc_rect(2048 - 50), (std::pair{0u, 160u}));
  // Spans (1948, 100) on shelf 0 and (1998, 50) on shelf 1: 40 fits both, 50 is narrower.
  EXPECT_EQ(atlas.alloc_rect(40), (std::pair{1998u, 160u}));
  EXPECT_EQ(atlas.alloc_rect(100), (std::pair{1948u, 0u}));
  EXPECT_TRUE(atlas.shelves()[0].free_spans.empty());
  ASSERT_EQ(atlas.shelves()[1].free_spans.size(), 1u);
  EXPECT_EQ(atlas.shelves()[1].free_spans[0].x, 2038u);
  EXPECT_EQ(atlas.shelves()[1].free_spans[0].width, 10u);
  // A full-width cell leaves no span; the 26th shelf never opens.
  for (int i = 2; i < 25; ++i) EXPECT_EQ(atlas.alloc_rect(2048), (std::pair{0u, std::uint32_t(i) * 160}));
  EXPECT_EQ(atlas.next_shelf_y(), 4000u);
  EXPECT_EQ(atlas.alloc_rect(8), (std::pair{2038u, 160u}));
  EXPECT_FALSE(atlas.alloc_rect(8).has_value());
}

// Shelf 0 holds P (0, 1000), Q (1000, 8), R (1008, 1000), T (2008, 40); the other 24
// shelves one full-width glyph each, laid out after Q's last use.
struct FullAtlas {
  TextAtlas atlas;
  FakeFace face;
  FullAtlas() {
    face.glyphs[U'P'] = {999, 40};
    face.glyphs[U'Q'] = {7, 40};
    face.glyphs[U'R'] = {999, 40};
    face.glyphs[U'T'] = {39, 40};
    std::string wide = "Q";
    for (char32_t c = kWide; c < kWide + 24; ++c) {
      face.glyphs[c] = {2047, 100};
      wide += utf8(c);
    }
    EXPECT_TRUE(atlas.ensure_glyphs("PQRT", 64, face, kFont).has_value());
    EXPECT_TRUE(atlas.ensure_glyphs(wide, 64, face, kFont).has_value());
  }
  const std::vector<FreeSpan>& spans() const { return atlas.shelves()[0].free_spans; }
};

TEST(TextAtlas, EvictionFreesTheWidestRunThenTheOldestAndMergesThreeSpans) {
  FullAtlas f;
  ASSERT_EQ(f.atlas.next_shelf_y(), 4000u);
  ASSERT_TRUE(f.spans().empty());
  // Q and the wide glyphs belong to the line just laid out and stay. P and R gain
  // 1000 each (P is older and goes first), then R, then T with R's freed span.
  EXPECT_FALSE(f.atlas.evict_glyphs(2048));
  EXPECT_EQ(f.atlas.evictions(), 3u);
  ASSERT_EQ(f.spans().size(), 2u);
  EXPECT_EQ(f.spans()[0].x, 0u);
  EXPECT_EQ(f.spans()[0].width, 1000u);
  EXPECT_EQ(f.spans()[1].x, 1008u);
  EXPECT_EQ(f.spans()[1].width, 1040u);
  EXPECT_TRUE(f.atlas.glyphs().contains({0, U'Q'}));
  // A new line frees Q, which gains both neighbours (2048) and is older than any wide glyph.
  EXPECT_TRUE(f.atlas.ensure_glyphs("", 64, f.face, kFont).has_value());
  EXPECT_TRUE(f.atlas.evict_glyphs(2048));
  EXPECT_EQ(f.atlas.evictions(), 4u);
  ASSERT_EQ(f.spans().size(), 1u);
  EXPECT_EQ(f.spans()[0].x, 0u);
  EXPECT_EQ(f.spans()[0].width, 2048u);
  EXPECT_FALSE(f.atlas.glyphs().contains({0, U'Q'}));
  EXPECT_EQ(f.atlas.glyphs().size(), 24u);
}

TEST(TextAtlas, ShelfEvictionTakesTheLeastRecentShelfOutsideTheLine) {
  FullAtlas f;
  // Shelf 0's newest glyph (Q) is older than every wide glyph but in the line; a new
  // line makes it the least recent shelf.
  f.atlas.evict_shelf();
  EXPECT_EQ(f.atlas.evictions(), 0u) << "every shelf holds a glyph of the line";
  EXPECT_TRUE(f.atlas.ensure_glyphs("", 64, f.face, kFont).has_value());
  f.atlas.evict_shelf();
  EXPECT_EQ(f.atlas.evictions(), 4u);
  ASSERT_EQ(f.spans().size(), 1u);
  EXPECT_EQ(f.spans()[0].width, 2048u);
  EXPECT_EQ(f.atlas.glyphs().size(), 24u);
  // A glyph that needs a whole shelf now evicts nothing more.
  f.face.glyphs[U'Z'] = {2047, 10};
  const auto z = f.atlas.rasterize_glyph(f.face, kFont, U'Z');
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->y, 0u);
  EXPECT_EQ(f.atlas.evictions(), 4u);
}

// Shelf i holds a small glyph (0x100 + i) and a filler that closes the shelf.
struct InterleavedAtlas {
  TextAtlas atlas;
  FakeFace face;
  std::string smalls;
  InterleavedAtlas() {
    std::string first;
    for (char32_t i = 0; i < 25; ++i) {
      face.glyphs[0x100 + i] = {7, 20};
      face.glyphs[0x200 + i] = {2039, 20};
      first += utf8(0x100 + i) + utf8(0x200 + i);
      smalls += utf8(0x100 + i);
    }
    face.glyphs[U'W'] = {2047, 20};
    EXPECT_TRUE(atlas.ensure_glyphs(first, 64, face, kFont).has_value());
    EXPECT_EQ(atlas.next_shelf_y(), 4000u);
  }
};

TEST(TextAtlas, ALineThatFillsEveryShelfResetsOnceAndIsLaidOutAgain) {
  InterleavedAtlas f;
  const std::uint64_t run_tick = f.atlas.run_tick();
  (void)f.atlas.take_dirty();
  // Every shelf keeps a small glyph of this line, so nothing frees a full width.
  const auto run = f.atlas.ensure_glyphs(f.smalls + "W", 64, f.face, kFont);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(f.atlas.generation(), 2u);
  EXPECT_EQ(f.atlas.run_tick(), run_tick + 2);
  ASSERT_EQ(run->instances.size(), 26u);
  EXPECT_EQ(f.atlas.shelves().size(), 2u);
  EXPECT_EQ(f.atlas.glyphs().size(), 26u);
  const auto dirty = f.atlas.take_dirty();
  ASSERT_FALSE(dirty.empty());
  EXPECT_EQ(dirty[0], (DirtyRect{0, 0, 2048, 4096}));
  // The quads point at the places after the reset: W took shelf 0 at once, the
  // small glyphs came after it.
  EXPECT_FLOAT_EQ(run->instances[25].uv_min[1], 0.0f);
  EXPECT_FLOAT_EQ(run->instances[0].uv_min[1], 160.0f / 4096);
  EXPECT_EQ(f.atlas.fonts().size(), 1u) << "a reset keeps the font numbers";
}

TEST(TextAtlas, ALineThatCannotFitAfterAResetIsAtlasFull) {
  TextAtlas atlas;
  FakeFace face;
  std::string line;
  for (char32_t c = kWide; c < kWide + 26; ++c) {
    face.glyphs[c] = {2047, 20};
    line += utf8(c);
  }
  EXPECT_FALSE(atlas.ensure_glyphs(line, 64, face, kFont).has_value());
  EXPECT_EQ(atlas.generation(), 3u);
  // The glyph placed after the second reset stays.
  EXPECT_EQ(atlas.glyphs().size(), 1u);
}

TEST(TextAtlas, ATallGlyphReservesTheShelvesBelowIt) {
  TextAtlas atlas;
  FakeFace face;
  face.glyphs[U'|'] = {100, 300};  // 304 rows: two shelves
  face.glyphs[U'a'] = {500, 150};
  face.glyphs[U'b'] = {2047, 150};
  const auto tall = atlas.rasterize_glyph(face, kFont, U'|');
  ASSERT_TRUE(tall.has_value());
  EXPECT_EQ(atlas.next_shelf_y(), 320u);
  std::vector<AtlasGlyph> placed;
  for (char32_t c : {U'a', U'b'}) {
    auto g = atlas.rasterize_glyph(face, kFont, c);
    ASSERT_TRUE(g.has_value());
    placed.push_back(*g);
  }
  for (const AtlasGlyph& g : placed) {
    const bool apart = g.x >= tall->x + tall->width || g.y >= tall->y + tall->height;
    EXPECT_TRUE(apart) << g.x << "," << g.y;
  }
  EXPECT_EQ(placed[0].y, 0u);
  EXPECT_EQ(placed[1].y, 320u);
  // The tall glyph's pixels survive its neighbours, down to its last row.
  EXPECT_EQ(atlas.pixels()[std::size_t(299) * 8192 + 99 * 4], std::uint8_t('|'));
}

TEST(TextAtlas, AGlyphNoShelfCanHoldGetsNoQuadButKeepsItsAdvance) {
  struct Case {
    std::uint32_t width, height;
    bool fits;
  };
  for (const Case c : {Case{2048, 10, false}, Case{2047, 10, true}, Case{10, 4000, false}, Case{10, 3839, true}}) {
    TextAtlas atlas;
    FakeFace face;
    face.glyphs[U'x'] = {10, 10, 400};
    face.glyphs[U'H'] = {c.width, c.height, 2000};
    const auto run = atlas.ensure_glyphs("xHx", 100, face, kFont);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->instances.size(), c.fits ? 3u : 2u) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(run->width, 280.0f);
    EXPECT_FLOAT_EQ(run->instances.back().pos[0], 240.0f + 100.0f * -0.1f);
    EXPECT_EQ(atlas.generation(), 1u);
  }
}

TEST(TextAtlasLayout, CacheHitsTicksControlsSpacesAndMissingCharacters) {
  TextAtlas atlas;
  FakeFace face;
  face.glyphs[U'A'] = {30, 40, 600};
  face.glyphs[U'V'] = {30, 40, 600};
  face.glyphs[U' '] = {0, 0, 250};
  face.kerns[{U'A', U'V'}] = -80;

  auto run = atlas.ensure_glyphs("AA", 100, face, kFont);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(face.shapes_built, 1) << "the second A is a cache hit";
  EXPECT_EQ(atlas.run_tick(), 1u);
  EXPECT_EQ(atlas.use_tick(), 2u);

  // U+0007 is skipped but counted, and does not break the A-V pair.
  run = atlas.ensure_glyphs("A\aV", 100, face, kFont);
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->char_indices, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_FLOAT_EQ(run->instances[1].pos[0] - run->instances[0].pos[0], 60.0f - 8.0f);

  // A space advances without a quad or an entry; an unmapped character adds nothing.
  const std::size_t entries = atlas.glyphs().size();
  run = atlas.ensure_glyphs(
      "A \xE2\x82\xAC"
      "A\n",
      100, face, kFont);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(atlas.glyphs().size(), entries);
  ASSERT_EQ(run->char_indices, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_FLOAT_EQ(run->instances[1].pos[0] - run->instances[0].pos[0], 60.0f + 25.0f);
  EXPECT_FLOAT_EQ(run->width, 145.0f);

  // Placement: (pen + s * left, ascent - s * top), size from the plane.
  const GlyphInstance& q = run->instances[0];
  EXPECT_FLOAT_EQ(q.pos[0], -10.0f);
  EXPECT_FLOAT_EQ(q.pos[1], 80.0f - 100.0f * (-0.2f + 40.0f / 64));
  EXPECT_FLOAT_EQ(q.size[0], 100.0f * 30.0f / 64);
  EXPECT_FLOAT_EQ(q.size[1], 100.0f * 40.0f / 64);
}

TEST(TextAtlasLayout, BadSizesLayOutAtFortyEightAndMetricsDefault) {
  TextAtlas atlas;
  FakeFace face;
  face.glyphs[U'A'] = {30, 40, 1000};
  for (float size : {0.0f, -12.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    const auto run = atlas.ensure_glyphs("A", size, face, kFont);
    ASSERT_TRUE(run.has_value());
    EXPECT_FLOAT_EQ(run->width, 48.0f) << size;
  }
  face.asc = 0;
  face.desc = 0;
  const auto empty = atlas.ensure_glyphs("", 50, face, kFont);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FLOAT_EQ(empty->ascent, 40.0f);
  EXPECT_FLOAT_EQ(empty->height, 50.0f);
  EXPECT_FLOAT_EQ(empty->width, 1.0f);
  EXPECT_TRUE(empty->instances.empty());
}

TEST(TextAtlas, FontsAreNumberedByReferenceEquality) {
  TextAtlas atlas;
  EXPECT_EQ(atlas.font_number(assets::FontRef::parse("/a/b.ttf")), 0u);
  EXPECT_EQ(atlas.font_number(assets::FontRef::parse("/a//b.ttf")), 0u) << "one path written two ways";
  EXPECT_EQ(atlas.font_number(assets::FontRef::parse("quarn:font-inter-regular-3wqk")), 1u);
  EXPECT_EQ(atlas.font_number(assets::FontRef::parse("quarn:font-nope")), 2u);
  EXPECT_EQ(atlas.font_number(assets::FontRef::parse("quarn:font-inter-regular-3wqk")), 1u);
  EXPECT_EQ(atlas.font_number(assets::FontRef::parse("quarn:font-nope")), 2u);
  EXPECT_EQ(atlas.font_number(assets::FontRef::parse("/a/c.ttf")), 3u);
}

}  // namespace
}  // namespace quarn::render::text
