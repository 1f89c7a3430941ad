// Text drawn at a size of its own takes the face's font rasterised at that size: the
// body font scaled down loses thin stems (the "i" of "still.png" at 11 points).
#include "quarn/ui/toolkit/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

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

}  // namespace
}  // namespace quarn::ui
