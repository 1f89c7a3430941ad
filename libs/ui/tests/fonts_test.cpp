// Text drawn at a size of its own takes the face's font rasterised at that size: the
// body font scaled down loses thin stems (the "i" of "still.png" at 11 points).
#include "quarn/ui/toolkit/fonts.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <thread>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/assets/font_face.hpp"
#include "quarn/assets/ui_fonts.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/testing/harness.hpp"

namespace quarn::ui {
namespace {

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    load_fonts(ImGui::GetIO());
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  }
  testing::Harness harness;
};

TEST_F(Fonts, ATextSizeTakesTheSameFaceAtThatSize) {
  ImFont* body = ImGui::GetIO().FontDefault;
  ASSERT_EQ(body, font(FontFace::proportional, kBodyTextSize));
  struct Case {
    ImFont* current;
    float size;
    ImFont* expected;
  };
  const Case cases[] = {
      {body, 11.0f, font(FontFace::proportional, 11.0f)},
      {body, kBodyTextSize, body},
      {font(FontFace::monospace, 12.0f), 11.0f, font(FontFace::monospace, 11.0f)},
      {font(FontFace::bold, 15.0f), 12.0f, font(FontFace::bold, 12.0f)},
      // Between loaded sizes: the nearest one.
      {body, 10.9f, font(FontFace::proportional, 11.0f)},
  };
  for (const Case& c : cases) EXPECT_EQ(font_at_size(c.current, c.size), c.expected) << c.size;
  EXPECT_EQ(font_at_size(font(FontFace::proportional, 11.0f), 11.0f)->FontSize, 11.0f);
  // A font of no loaded face is kept.
  ImFont stray;
  EXPECT_EQ(font_at_size(&stray, 11.0f), &stray);
}

TEST_F(Fonts, ThePainterDrawsGlyphsOfTheFontOfTheTextsSize) {
  const ImFont* small = font(FontFace::proportional, 11.0f);
  const ImFontGlyph* i = small->FindGlyph('i');
  ASSERT_NE(i, nullptr);
  bool found = false;
  harness.set_ui([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int first = list->VtxBuffer.Size;
    DrawListPainter(list).text(ImVec2(10, 10), TextAnchor::TopLeft, "i", 11.0f, IM_COL32_WHITE);
    for (int v = first; v < list->VtxBuffer.Size; ++v) {
      const ImVec2 uv = list->VtxBuffer[v].uv;
      found |= uv.x == i->U0 && uv.y == i->V0;
    }
  });
  harness.frame();
  EXPECT_TRUE(found) << "the 11-point glyph of \"i\" was not drawn";
}

// Names and titles are the user's: a letter the face holds but the atlas lacks is
// drawn as the replacement glyph ("Łódź" as "�ód�"). Every size of every face up to
// the body text's holds every letter its DejaVu file has in these blocks; the
// headings above it, in the program's own words, Latin-1.
TEST_F(Fonts, EveryTextSizeHoldsTheLatinGreekAndCyrillicLettersOfItsFace) {
  struct Block {
    const char* name;
    char32_t first, last;
    bool in_headings;
  };
  const Block blocks[] = {{"Latin-1 Supplement", 0x0080, 0x00FF, true},
                          {"Latin Extended-A", 0x0100, 0x017F, false},
                          {"Latin Extended-B", 0x0180, 0x024F, false},
                          {"Greek and Coptic", 0x0370, 0x03FF, false},
                          {"Cyrillic", 0x0400, 0x04FF, false}};
  struct Face {
    const char* name;
    FontFace face;
    std::span<const std::byte> bytes;
  };
  const Face faces[] = {{"sans", FontFace::proportional, assets::ui_fonts::sans()},
                        {"bold", FontFace::bold, assets::ui_fonts::sans_bold()},
                        {"oblique", FontFace::oblique, assets::ui_fonts::sans_oblique()},
                        {"mono", FontFace::monospace, assets::ui_fonts::mono()}};
  for (const Face& f : faces) {
    auto file = assets::parse_font_face({.ref = assets::FontRef::parse(f.name), .bytes = f.bytes});
    ASSERT_TRUE(file.has_value()) << f.name;
    for (const Block& block : blocks) {
      int held = 0, missing = 0;
      std::string first_missing;
      for (char32_t c = block.first; c <= block.last; ++c) {
        if (FT_Get_Char_Index(file->face(), FT_ULong(c)) == 0) continue;
        ++held;
        for (const float size : font_sizes(f.face)) {
          if (size > kBodyTextSize && !block.in_headings) continue;
          if (font(f.face, size)->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
          if (missing++ > 0) continue;
          char code[32];
          std::snprintf(code, sizeof code, "U+%04X at %.1f", static_cast<unsigned>(c), size);
          first_missing = code;
        }
      }
      // A face that held none would pass for nothing.
      EXPECT_GT(held, 40) << f.name << ", " << block.name;
      EXPECT_EQ(missing, 0) << f.name << ", " << block.name << ": the first is " << first_missing;
    }
  }
  // The letters of "Łódź, Győr" in the body text, the font of text fields and lists.
  for (const ImWchar c : {0x0141, 0x00F3, 0x017A, 0x0151})
    EXPECT_NE(font(FontFace::proportional, kBodyTextSize)->FindGlyphNoFallback(c), nullptr) << c;
}

TEST(FontsAcrossContexts, AFontOfAnEarlierContextIsNeverHandedOut) {
  ImGuiContext* first = ImGui::CreateContext();
  load_fonts(ImGui::GetIO());
  ImFont* bold = font(FontFace::bold, 19.0f);
  EXPECT_NE(bold, nullptr);
  ImGui::DestroyContext(first);

  // A later context with its own atlas: the table still names the gone fonts.
  ImGuiContext* second = ImGui::CreateContext();
  ImGui::GetIO().Fonts->AddFontDefault();
  EXPECT_EQ(font(FontFace::bold, 19.0f), nullptr);
  ImFont* own = ImGui::GetIO().Fonts->Fonts[0];
  EXPECT_EQ(font_at_size(own, 11.0f), own);
  ImGui::DestroyContext(second);
  EXPECT_EQ(font(FontFace::bold, 19.0f), nullptr) << "no context at all";
}

// Every size reads the face's bytes where the program holds them: an atlas copy of the
// whole face per size was most of the fonts' start-up. Loading twice and destroying the
// context frees none of them (the sanitizer tree sees a free of the program's bytes).
TEST(FontsAcrossContexts, EverySizeReadsTheProgramsBytesAndNoneIsFreed) {
  ImGuiContext* context = ImGui::CreateContext();
  load_fonts(ImGui::GetIO());
  load_fonts(ImGui::GetIO());
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  std::size_t sizes = 0;
  for (const FontFace face : {FontFace::proportional, FontFace::bold, FontFace::oblique, FontFace::monospace})
    sizes += font_sizes(face).size();
  ASSERT_EQ(static_cast<std::size_t>(atlas.ConfigData.Size), sizes);
  const void* faces[] = {assets::ui_fonts::sans().data(), assets::ui_fonts::sans_bold().data(),
                         assets::ui_fonts::sans_oblique().data(), assets::ui_fonts::mono().data()};
  for (const ImFontConfig& config : atlas.ConfigData) {
    EXPECT_NE(std::find(std::begin(faces), std::end(faces), config.FontData), std::end(faces)) << config.SizePixels;
    EXPECT_FALSE(config.FontDataOwnedByAtlas);
  }
  EXPECT_NE(font(FontFace::monospace, 12.0f), nullptr);
  ImGui::DestroyContext(context);
}

// The program builds its atlas on another thread before any context exists and hands
// it to the first one: the fonts and pixels must be those of an atlas loaded in place,
// or the first frames would draw other glyphs.
TEST(FontsAcrossContexts, AnAtlasBuiltOnAnotherThreadIsTheOneLoadedInPlace) {
  ImGuiContext* in_place = ImGui::CreateContext();
  load_fonts(ImGui::GetIO());
  unsigned char* want = nullptr;
  int want_w = 0, want_h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&want, &want_w, &want_h);
  const std::vector<unsigned char> want_pixels(want, want + std::size_t(want_w) * want_h * 4);
  const float want_size = font(FontFace::bold, 19.0f)->FontSize;
  ImGui::DestroyContext(in_place);

  BuiltFonts built;
  std::thread([&built] { built = build_font_atlas(); }).join();
  ASSERT_NE(built.atlas, nullptr);
  // Converted on that thread, so the renderer's upload finds the pixels ready.
  EXPECT_NE(built.atlas->TexPixelsRGBA32, nullptr);
  ImGuiContext* shared = ImGui::CreateContext(built.atlas.get());
  use_built_fonts(ImGui::GetIO(), built);
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(FontFace::proportional, kBodyTextSize));
  ASSERT_NE(font(FontFace::bold, 19.0f), nullptr);
  EXPECT_EQ(font(FontFace::bold, 19.0f)->FontSize, want_size);
  unsigned char* got = nullptr;
  int got_w = 0, got_h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&got, &got_w, &got_h);
  ASSERT_EQ(got_w, want_w);
  ASSERT_EQ(got_h, want_h);
  EXPECT_TRUE(std::equal(want_pixels.begin(), want_pixels.end(), got));
  ImGui::DestroyContext(shared);
  EXPECT_EQ(font(FontFace::bold, 19.0f), nullptr) << "no context, no font";
}

}  // namespace
}  // namespace quarn::ui
