// The built-in fonts, font references, resolving them (files read once, hostile paths
// refused at once) and the parsed faces' weights.
#include <algorithm>
#include <fstream>

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include "scratch_file.hpp"
#include <quarn/assets/font_face.hpp>
#include <quarn/assets/font_ref.hpp>

namespace quarn::assets {
namespace {

using RefKind = FontRef::Kind;
using testing::scratch;

// The advance of 'M' and the height of its outline at 64 pixels, in 26.6 units.
std::pair<long, long> measure_m(const FontFace& face) {
  // The values are copied out of the glyph slot, which belongs to the face and is overwritten by
  // its next load.
  FT_Face f = face.face();
  // The size has to be set before the load, which scales the outline to it. Hinting stays off so
  // that grid fitting cannot round away a small difference between two weights.
  EXPECT_EQ(FT_Set_Pixel_Sizes(f, 0, 64), 0);
  EXPECT_EQ(FT_Load_Char(f, 'M', FT_LOAD_NO_HINTING), 0);
  return {f->glyph->advance.x, f->glyph->metrics.width};
}

TEST(FontCatalogue, FourteenFacesInOrderEachParses) {
  const auto fonts = packaged_font_catalogue();
  ASSERT_EQ(fonts.size(), 14u);
  EXPECT_EQ(fonts[0].id, "font-inter-regular-3wqk");
  // Addresses are compared, not contents: the default has to be the catalogue's own first element,
  // not an equal copy.
  EXPECT_EQ(&default_packaged_font(), &fonts[0]);
  EXPECT_EQ(fonts[4].id, "font-montserrat-regular-m4jb");
  EXPECT_EQ(fonts[12].id, "font-anton-regular-r8fm");
  EXPECT_EQ(fonts[13].family, "Bebas Neue");
  EXPECT_FALSE(fonts[13].weight.has_value());
  const char* families[] = {"Inter", "Montserrat", "Playfair Display", "JetBrains Mono", "Anton", "Bebas Neue"};
  for (const char* family : families) {
    // Presence is enough here, since the exact total was already fixed at 14 above.
    const auto n = std::count_if(fonts.begin(), fonts.end(), [&](const PackagedFont& f) { return f.family == family; });
    EXPECT_GT(n, 0) << family;
  }
  // One table serves the whole loop, so the check after it covers all fourteen faces.
  LoadedFonts loaded;
  for (const PackagedFont& f : fonts) {
    EXPECT_EQ(packaged_font_lookup(f.id), &f);
    auto source = resolve_font(loaded, "quarn:" + std::string(f.id));
    ASSERT_TRUE(source.has_value()) << f.id;
    EXPECT_EQ(source->bytes.data(), f.data.data()) << "built-in fonts are never copied";
    auto face = parse_font_face(*source);
    ASSERT_TRUE(face.has_value()) << f.id;
    // FreeType returns glyph index 0 for a character the face lacks, so a nonzero index shows that
    // 'A' is mapped.
    EXPECT_NE(FT_Get_Char_Index(face->face(), 'A'), 0u) << f.id;
    // The variable families take their weight; the static faces have no axis.
    const bool variable = f.family == "Inter" || f.family == "Montserrat" || f.family == "Playfair Display";
    EXPECT_EQ(face->applied_weight().has_value(), variable) << f.id;
  }
  // Built-in fonts resolve without leaving an entry; the table holds fonts read from files.
  EXPECT_TRUE(loaded.entries().empty());
}

TEST(FontRef, ParseAndText) {
  struct Case {
    std::string_view text;
    RefKind kind;
    std::string_view shown;
  };
  // The prefix has to match exactly, in lower case and with its colon; other text is a path, even
  // when empty. After the prefix, an id that is not in the catalogue becomes UnknownPackaged and
  // does not fall back to a path. The text survives the round trip in each case.
  for (const Case& c : {
           Case{"quarn:font-anton-regular-r8fm", RefKind::Packaged, "quarn:font-anton-regular-r8fm"},
           Case{"quarn:font-anton", RefKind::UnknownPackaged, "quarn:font-anton"},
           Case{"quarn:", RefKind::UnknownPackaged, "quarn:"},
           Case{"Quarn:font-anton-regular-r8fm", RefKind::Path, "Quarn:font-anton-regular-r8fm"},
           Case{"quarn", RefKind::Path, "quarn"},
           Case{"", RefKind::Path, ""},
           Case{"/usr/share/fonts/x.ttf", RefKind::Path, "/usr/share/fonts/x.ttf"},
       }) {
    const FontRef ref = FontRef::parse(c.text);
    EXPECT_EQ(ref.kind, c.kind) << c.text;
    EXPECT_EQ(ref.to_string(), c.shown) << c.text;
  }
  EXPECT_EQ(FontRef::parse("quarn:font-anton-regular-r8fm").packaged->family, "Anton");
}

TEST(ResolveFont, DefaultBuiltInAndUnknown) {
  LoadedFonts fonts;
  // No reference at all means the default font. An empty string is different: it is a path, and
  // fails as one in the hostile cases below.
  auto d = resolve_font(fonts, std::nullopt);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->ref.packaged, &default_packaged_font());
  EXPECT_EQ(d->weight, 400.0f);
  auto missing = resolve_font(fonts, "quarn:font-anton");
  ASSERT_FALSE(missing.has_value());
  // The message names the id without its "quarn:" prefix.
  EXPECT_EQ(missing.error().message(), "packaged font font-anton is not in this build");
}

TEST(ResolveFont, AFileIsReadOnceAndComparedAsAPath) {
  const auto file = scratch("copy.ttf");
  // A private copy, because the test deletes the file halfway through.
  std::filesystem::copy_file("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", file,
                             std::filesystem::copy_options::overwrite_existing);
  LoadedFonts fonts;
  auto first = resolve_font(fonts, file.string());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_FALSE(first->weight.has_value()) << "a file font has no weight";
  // The removal gives the next lookup its force: reading the disk again would now fail.
  std::filesystem::remove(file);
  // Gone from the disk, still found: the second title never reads the file.
  const std::string same = file.parent_path().string() + "//" + file.filename().string();
  auto second = resolve_font(fonts, same);
  ASSERT_TRUE(second.has_value());
  // Equal pointers show that both sources share one buffer, not two equal ones.
  EXPECT_EQ(second->bytes.data(), first->bytes.data());
  EXPECT_EQ(fonts.entries().size(), 1u);
  EXPECT_TRUE(parse_font_face(*second).has_value());
  // A trailing separator adds an empty last element, so the path matches no entry. The lookup then
  // goes to the disk, where the file no longer exists.
  auto third = resolve_font(fonts, file.string() + "/");
  EXPECT_FALSE(third.has_value()) << "a trailing separator is another path";
}

TEST(ResolveFont, HostilePathsFailAtOnceAndAddNothing) {
  const auto fifo = scratch("font.fifo");
  // mkfifo fails if the name already exists, so a leftover is cleared first.
  std::filesystem::remove(fifo);
  // A plain open of a fifo for reading waits for a writer, and none ever comes here. A resolver
  // that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LoadedFonts fonts;
  struct Case {
    std::string path, text;
  };
  // /dev/zero never ends, so it has to be refused by its type and not by counting bytes. The empty
  // path names nothing, so the system's own error text appears after a blank name.
  for (const Case& c : {Case{"/dev/zero", "could not read font /dev/zero: not a regular file"},
                        Case{fifo.string(), "could not read font " + fifo.string() + ": not a regular file"},
                        Case{"", "could not read font : No such file or directory"},
                        Case{"/tmp", "could not read font /tmp: not a regular file"}}) {
    auto r = resolve_font(fonts, c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().kind, OverlayAssetError::Kind::FontRead);
    EXPECT_EQ(r.error().message(), c.text);
  }
  const auto big = scratch("big.ttf");
  std::ofstream{big};
  // Growing the empty file sets its length to one byte past the limit without writing that much
  // data.
  std::filesystem::resize_file(big, kMaxFontFileBytes + 1);
  auto r = resolve_font(fonts, big.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "could not read font " + big.string() + ": larger than 64 MiB");
  // None of the failures is remembered, neither the wrong file types nor the oversized file.
  EXPECT_TRUE(fonts.entries().empty());
}

TEST(FontFace, WeightsMeasureAndBadBytesFail) {
  LoadedFonts fonts;
  auto regular = resolve_font(fonts, "quarn:font-montserrat-regular-m4jb");
  ASSERT_TRUE(regular.has_value());
  // A second source over the same font with its weight cleared, so parsing leaves the variable
  // axis at the file's default.
  FontSource own_default = *regular;
  own_default.weight.reset();
  auto at400 = parse_font_face(*regular), at100 = parse_font_face(own_default);
  ASSERT_TRUE(at400.has_value() && at100.has_value());
  EXPECT_EQ(at400->applied_weight(), 400.0f);
  const auto heavy = measure_m(*at400), thin = measure_m(*at100);
  EXPECT_NE(heavy, thin) << "weight 400 is not the file's own 100";
  // The second value is the outline's width: a heavier 'M' has to be wider, not merely different.
  EXPECT_GT(heavy.second, thin.second);

  const auto junk = scratch("junk.ttf");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before they
  // are resolved.
  std::ofstream(junk) << "not a font";
  auto source = resolve_font(fonts, junk.string());
  // Resolving only reads the file and does not judge its contents; bad data is first reported by
  // the parse, whose message still names the path.
  ASSERT_TRUE(source.has_value());
  auto face = parse_font_face(*source);
  ASSERT_FALSE(face.has_value());
  EXPECT_EQ(face.error().message(), "invalid font data in " + junk.string());
}

}  // namespace
}  // namespace quarn::assets
