// The legacy kerning reader on hand-made tables of each format and header, and line
// layout and the text runs with the real built-in fonts.
#include <cstddef>
#include <map>
#include <set>

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include "text/kern_table.hpp"
#include <quarn/assets/font_catalogue.hpp>
#include <quarn/assets/font_face.hpp>
#include <quarn/render/text/face_glyphs.hpp>
#include <quarn/render/text/text_renderer.hpp>

namespace quarn::render::text {
namespace {

struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& u8(unsigned v) {
    b.push_back(std::uint8_t(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& add(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
};

// Format 0 body: sorted pairs.
Bytes format0(std::initializer_list<std::tuple<unsigned, unsigned, int>> pairs) {
  Bytes s;
  s.u16(unsigned(pairs.size())).u16(0).u16(0).u16(0);
  for (auto [l, r, v] : pairs) s.u16(l).u16(r).u16(std::uint16_t(std::int16_t(v)));
  return s;
}

Bytes ms_table(std::initializer_list<std::pair<unsigned, Bytes>> subtables) {
  Bytes t;
  t.u16(0).u16(unsigned(subtables.size()));
  for (const auto& [format, body] : subtables) {
    t.u16(0).u16(unsigned(body.b.size() + 6)).u16(format << 8 | 1);
    t.add(body);
  }
  return t;
}

// An Apple subtable of format 2: glyphs 10..11 on the left in classes at rows 0
// and 1, glyph 20 on the right in column 1; the array holds 2 x 2 values.
Bytes apple_format2() {
  Bytes s;
  const unsigned header = 8, fields = 8;
  const unsigned left_at = header + fields, right_at = left_at + 8, array_at = right_at + 6;
  s.u16(4).u16(left_at).u16(right_at).u16(array_at);
  s.u16(10).u16(2).u16(array_at + 0).u16(array_at + 4);  // rows, pre-multiplied by the row width 4
  s.u16(20).u16(1).u16(2);                               // column 1
  for (int v : {0, -30, 0, 45}) s.u16(std::uint16_t(std::int16_t(v)));
  Bytes sub;
  sub.u32(std::uint32_t(s.b.size() + header)).u16(2).u16(0).add(s);
  return sub;
}

Bytes apple_format3() {
  Bytes s;
  // 4 glyphs, 3 values, 2 left classes, 2 right classes.
  s.u16(4).u8(3).u8(2).u8(2).u8(0);
  for (int v : {0, -70, 25}) s.u16(std::uint16_t(std::int16_t(v)));
  for (unsigned c : {0, 1, 0, 1}) s.u8(c);  // left classes of glyphs 0..3
  for (unsigned c : {0, 0, 1, 1}) s.u8(c);  // right classes
  for (unsigned i : {0, 0, 1, 2}) s.u8(i);  // kern index [left][right]
  Bytes sub;
  sub.u32(std::uint32_t(s.b.size() + 8)).u16(3).u16(0).add(s);
  return sub;
}

TEST(KernTable, ReadsEachFormatAndTakesTheFirstSubtableWithAValue) {
  const Bytes ms =
      ms_table({{0, format0({{1, 2, -50}, {1, 3, 20}, {4, 2, 7}})}, {0, format0({{1, 2, 99}, {5, 5, -1}})}});
  Bytes apple;
  apple.u32(0x00010000).u32(2).add(apple_format2()).add(apple_format3());
  struct Case {
    const Bytes* table;
    unsigned left, right;
    std::optional<int> value;
  };
  const Case cases[] = {
      {&ms, 1, 2, -50},          {&ms, 1, 3, 20},       {&ms, 4, 2, 7},       {&ms, 5, 5, -1},
      {&ms, 2, 1, std::nullopt}, {&apple, 10, 20, -30}, {&apple, 11, 20, 45}, {&apple, 12, 20, std::nullopt},
      {&apple, 1, 0, -70},       {&apple, 3, 3, 25},    {&apple, 0, 0, 0},    {&apple, 9, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    const KernTable t = KernTable::parse(c.table->b);
    ASSERT_FALSE(t.empty());
    const auto v = t.lookup(std::uint16_t(c.left), std::uint16_t(c.right));
    EXPECT_EQ(v.has_value(), c.value.has_value()) << c.left << "," << c.right;
    if (v && c.value) EXPECT_EQ(*v, *c.value) << c.left << "," << c.right;
  }
}

TEST(KernTable, TruncatedAndHostileTablesGiveNoValues) {
  const Bytes ms = ms_table({{0, format0({{1, 2, -50}, {3, 4, 5}})}});
  for (std::size_t n = 0; n < ms.b.size(); ++n) {
    const KernTable t = KernTable::parse(std::span(ms.b).first(n));
    // A cut pair list keeps the whole pairs before the cut.
    const auto v = t.lookup(3, 4);
    EXPECT_TRUE(!v || *v == 5) << n;
  }
  // Offsets and counts that point past the end, vertical subtables, unknown formats.
  Bytes bad;
  bad.u16(0).u16(3);
  bad.u16(0).u16(20).u16(0x0000).add(format0({{1, 2, 9}}));  // vertical: ignored
  bad.u16(0).u16(8).u16(0x0101).u16(0xFFFF);                 // format 1: ignored
  bad.u16(0).u16(0xFFFF).u16(0x0001).u16(0xFFFF).u16(0).u16(0).u16(0);
  const KernTable t = KernTable::parse(bad.b);
  EXPECT_FALSE(t.lookup(1, 2).has_value());
  Bytes apple;
  apple.u32(0x00010000).u32(0xFFFFFFFF).u32(20).u16(2).u16(0).u16(4).u16(0xFFF0).u16(0xFFF0).u16(0xFFF0);
  EXPECT_FALSE(KernTable::parse(apple.b).lookup(0, 0).has_value());
}

const assets::PackagedFont& packaged(std::string_view id) {
  const assets::PackagedFont* f = assets::packaged_font_lookup(id);
  EXPECT_NE(f, nullptr) << id;
  return *f;
}

struct RealFont {
  assets::FontSource source;
  assets::FontFace face;
  explicit RealFont(std::string_view id)
      : source{assets::FontRef::parse("quarn:" + std::string(id)), packaged(id).weight, packaged(id).data, {}},
        face(*assets::parse_font_face(source)) {}
};

constexpr std::string_view kBebas = "font-bebasneue-regular-n5td";

TEST(TextLayout, BebasNeueKernsFromItsLegacyTable) {
  RealFont bebas(kBebas);
  FT_Face f = bebas.face.face();
  FaceGlyphs glyphs(bebas.face);
  ASSERT_TRUE(glyphs.has_kerning());
  // FreeType reads format 0, which is what this font has: both must agree on every pair.
  int kerned = 0;
  for (char32_t l = 0x21; l < 0x7F; ++l)
    for (char32_t r = 0x21; r < 0x7F; ++r) {
      const auto gl = glyphs.glyph_index(l), gr = glyphs.glyph_index(r);
      if (!gl || !gr) continue;
      FT_Vector k{};
      ASSERT_EQ(FT_Get_Kerning(f, *gl, *gr, FT_KERNING_UNSCALED, &k), 0);
      EXPECT_EQ(glyphs.kerning(*gl, *gr).value_or(0), k.x) << char(l) << char(r);
      kerned += k.x != 0;
    }
  EXPECT_GT(kerned, 50);
  // At one pixel per font unit the pen moves by the advances plus the pair's kerning.
  const auto a = *glyphs.glyph_index(U'A'), v = *glyphs.glyph_index(U'V');
  const int kern = glyphs.kerning(a, v).value_or(0);
  ASSERT_NE(kern, 0);
  TextAtlas atlas;
  const float size = float(glyphs.units_per_em());
  const auto run = atlas.ensure_glyphs("AV", size, glyphs, bebas.source.ref);
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->instances.size(), 2u);
  EXPECT_FLOAT_EQ(run->width, float(*glyphs.advance(a) + *glyphs.advance(v) + kern));
  // A control character between them is skipped and keeps the pair.
  const auto with_tab = atlas.ensure_glyphs("A\tV", size, glyphs, bebas.source.ref);
  ASSERT_TRUE(with_tab.has_value());
  EXPECT_EQ(with_tab->char_indices, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_FLOAT_EQ(with_tab->instances[1].pos[0], run->instances[1].pos[0]);
  EXPECT_FLOAT_EQ(with_tab->width, run->width);
  // Ascent and descent come from the face.
  EXPECT_FLOAT_EQ(run->ascent, float(f->ascender));
  EXPECT_FLOAT_EQ(run->height, std::ceil(float(f->ascender - f->descender)));
}

TEST(TextLayout, AnUnmappedCharacterGivesNoQuadAndNoAdvance) {
  RealFont montserrat("font-montserrat-regular-m4jb");  // no CJK characters
  FaceGlyphs glyphs(montserrat.face);
  ASSERT_FALSE(glyphs.glyph_index(U'\u4E2D').has_value());
  TextAtlas atlas;
  const auto plain = atlas.ensure_glyphs("AA", 48, glyphs, montserrat.source.ref);
  const auto mixed = atlas.ensure_glyphs(
      "A\xE4\xB8\xAD"
      "A",
      48, glyphs, montserrat.source.ref);
  ASSERT_TRUE(plain && mixed);
  ASSERT_EQ(mixed->instances.size(), 2u);
  EXPECT_EQ(mixed->char_indices, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_FLOAT_EQ(mixed->width, plain->width);
  EXPECT_FLOAT_EQ(mixed->instances[1].pos[0], plain->instances[1].pos[0]);
}

// The npm families ship one file per script; each built-in face must carry them all,
// so Polish and Hungarian letters draw instead of vanishing. Every glyph of the title
// counts, the comma too: none may be the missing-glyph box (index 0) or empty.
TEST(TextLayout, EveryBuiltInFaceDrawsLatinExtendedLetters) {
  const std::string_view title = "\u0141\u00F3d\u017A, Gy\u0151r";  // "Łódź, Győr"
  const std::u32string letters = U"\u0141\u00F3d\u017A,Gy\u0151r";
  // A variable family's weights share one file, a static family's each have their own.
  std::set<const std::byte*> files;
  for (const assets::PackagedFont& f : assets::packaged_font_catalogue()) {
    if (!files.insert(f.data.data()).second) continue;  // one face of each file
    RealFont font(f.id);
    FaceGlyphs glyphs(font.face);
    for (char32_t ch : letters) {
      const auto index = glyphs.glyph_index(ch);
      EXPECT_TRUE(index.has_value() && *index != 0) << f.id << " U+" << std::hex << std::uint32_t(ch);
    }
    TextAtlas atlas;
    const auto run = atlas.ensure_glyphs(title, 48, glyphs, font.source.ref);
    ASSERT_TRUE(run.has_value()) << f.id;
    // One quad per letter and the comma; the space has no outline.
    EXPECT_EQ(run->char_indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 6, 7, 8, 9})) << f.id;
    for (char32_t ch : letters) {
      const auto entry = atlas.glyphs().find({atlas.font_number(font.source.ref), std::uint32_t(ch)});
      ASSERT_NE(entry, atlas.glyphs().end()) << f.id;
      ASSERT_TRUE(entry->second.glyph.has_value()) << f.id << " U+" << std::hex << std::uint32_t(ch);
      EXPECT_GT(entry->second.glyph->width, 0u) << f.id;
      EXPECT_GT(entry->second.glyph->advance, 0.0f) << f.id;
    }
  }
}

TEST(TextLayout, GlyphsLandInTheAtlasAsTheirFields) {
  RealFont inter("font-inter-regular-3wqk");
  FaceGlyphs glyphs(inter.face);
  TextAtlas atlas;
  ASSERT_TRUE(atlas.ensure_glyphs("Hg", 30, glyphs, inter.source.ref).has_value());
  const GlyphEntry& h = atlas.glyphs().at({0, U'H'});
  ASSERT_TRUE(h.glyph.has_value());
  auto bitmap = glyphs.build_shape(U'H');
  ASSERT_TRUE(bitmap.has_value());
  glyphs.generate_fields(*bitmap);
  EXPECT_EQ(bitmap->width, h.glyph->width);
  for (std::uint32_t r = 0; r < bitmap->height; r += 7)
    for (std::uint32_t c = 0; c < bitmap->width; c += 5) {
      const std::size_t at = (std::size_t(h.glyph->y) + r) * 8192 + (h.glyph->x + c) * 4;
      const std::size_t i = std::size_t(r) * bitmap->width + c;
      ASSERT_EQ(atlas.pixels()[at + 0], bitmap->msdf[i * 3 + 0]);
      ASSERT_EQ(atlas.pixels()[at + 2], bitmap->msdf[i * 3 + 2]);
      ASSERT_EQ(atlas.pixels()[at + 3], bitmap->sdf[i]);
    }
  // The plane is the bitmap's extent in em units.
  EXPECT_NEAR(h.glyph->plane[2] - h.glyph->plane[0], bitmap->width / 64.0, 1e-5);
}

TEST(TextRuns, EmptyTextNeverResolvesAndErrorsPassThrough) {
  TextRenderer renderer;
  core::Title title;
  title.font_path = "quarn:font-that-is-not-built-in";
  auto empty = prepare_title_run(renderer, title);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->instances.empty());
  EXPECT_FLOAT_EQ(empty->width, 1.0f);
  EXPECT_FLOAT_EQ(empty->height, 1.0f);
  EXPECT_FLOAT_EQ(empty->ascent, 0.0f);
  title.text = "Hi";
  auto missing = prepare_title_run(renderer, title);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, assets::OverlayAssetError::Kind::PackagedFontMissing);
  auto caption = prepare_caption_run(renderer, "Hi there", 40, std::nullopt);
  ASSERT_TRUE(caption.has_value());
  EXPECT_EQ(caption->char_indices, (std::vector<std::uint32_t>{0, 1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(renderer.atlas().fonts().size(), 1u);
  EXPECT_GT(renderer.atlas().generation(), 0u);
}

}  // namespace
}  // namespace quarn::render::text
