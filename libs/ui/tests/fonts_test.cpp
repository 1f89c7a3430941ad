// Text drawn at a size of its own takes the face's font rasterised at that size: the
// body font scaled down loses thin stems (the "i" of "still.png" at 11 points).
#include "quarn/ui/toolkit/fonts.hpp"

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>
#include <imgui.h>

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

}  // namespace
}  // namespace quarn::ui
