// What a marked region's key holds, on the headless toolkit's draw data: the region's
// own drawing, and what is drawn before it only where it reaches into the region's
// box; a region whose pixels the draw data cannot tell has no key.
#include "quarn/ui/paint/region_key.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/ui/paint/cached_region.hpp"
#include "quarn/ui/testing/harness.hpp"

namespace quarn::ui {
namespace {

constexpr ImGuiID kRegion = 77;

// A frame of the harness's 800x600 display: something drawn beneath, then the region.
struct Scene {
  ImU32 region_colour = IM_COL32(200, 60, 60, 255);
  ImVec2 under_at{120.0f, 60.0f};  // inside the region's box
  ImU32 under_colour = IM_COL32(40, 40, 200, 255);
  bool image_under = false;      // a texture other than the font atlas at `under_at`
  bool callback_before = false;  // someone else's callback before the region
  bool end_mark = true;
};

void noop_callback(const ImDrawList*, const ImDrawCmd*) {}

struct Drawn {
  std::vector<RegionMark> marks;
  std::optional<RegionFrame> frame;
};

Drawn draw(testing::Harness& h, const Scene& s) {
  h.set_ui([&s] {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImVec2 u = s.under_at;
    if (s.image_under) {
      list.AddImage(reinterpret_cast<ImTextureID>(std::intptr_t{99}), u, ImVec2(u.x + 20.0f, u.y + 10.0f));
    } else {
      list.AddRectFilled(u, ImVec2(u.x + 20.0f, u.y + 10.0f), s.under_colour);
    }
    if (s.callback_before) list.AddCallback(&noop_callback, nullptr);
    begin_cached_region(list, kRegion);
    list.PushClipRect(ImVec2(100.0f, 50.0f), ImVec2(300.0f, 80.0f), true);
    list.AddRectFilled(ImVec2(90.0f, 40.0f), ImVec2(250.0f, 90.0f), s.region_colour, 4.0f);
    list.PopClipRect();
    if (s.end_mark) end_cached_region(list, kRegion);
  });
  h.frame();
  Drawn d;
  d.marks = take_region_marks();
  const RegionContext context{ImVec4(0, 0, 0, 1), ImGui::GetIO().Fonts->TexID};
  if (!d.marks.empty()) d.frame = find_region(*h.draw_data(), d.marks.front(), context);
  return d;
}

class RegionKey : public ::testing::Test {
 protected:
  void SetUp() override { set_cached_regions_enabled(true); }
  void TearDown() override { set_cached_regions_enabled(false); }
  testing::Harness harness;
};

TEST_F(RegionKey, BoxIsTheRegionsScissorInGlRows) {
  const Drawn d = draw(harness, Scene{});
  ASSERT_EQ(d.marks.size(), 1u);
  ASSERT_TRUE(d.frame);
  // The clip (100, 50)-(300, 80) of a 600 pixel high display, rows from the bottom.
  EXPECT_EQ(d.frame->box, (PixelBox{100, 520, 200, 30}));
  EXPECT_LT(d.frame->begin_cmd, d.frame->end_cmd);
  // The same drawing in the next frame has the same key.
  EXPECT_EQ(draw(harness, Scene{}).frame->key, d.frame->key);
}

TEST_F(RegionKey, KeyFollowsWhatReachesTheBox) {
  struct Case {
    const char* what;
    Scene scene;
    bool same_key;
  };
  const Case cases[] = {
      {"the region's colour", Scene{.region_colour = IM_COL32(200, 60, 61, 255)}, false},
      {"the colour beneath, in the box", Scene{.under_colour = IM_COL32(40, 41, 200, 255)}, false},
      {"what lies beneath moved within the box", Scene{.under_at = ImVec2(121.0f, 60.0f)}, false},
      {"a colour beneath, far from the box",
       Scene{.under_at = ImVec2(500.0f, 400.0f), .under_colour = IM_COL32(0, 255, 0, 255)}, true},
      {"a picture beneath, far from the box", Scene{.under_at = ImVec2(500.0f, 400.0f), .image_under = true}, true},
  };
  const Scene far{.under_at = ImVec2(500.0f, 400.0f)};
  const std::optional<RegionFrame> base = draw(harness, Scene{}).frame;
  const std::optional<RegionFrame> base_far = draw(harness, far).frame;
  ASSERT_TRUE(base && base_far);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<RegionFrame> got = draw(harness, c.scene).frame;
    ASSERT_TRUE(got);
    const bool away = c.scene.under_at.x > 400.0f;
    EXPECT_EQ(got->key == (away ? base_far : base)->key, c.same_key);
  }
}

TEST_F(RegionKey, NoKeyWhenThePixelsAreNotInTheDrawData) {
  EXPECT_FALSE(draw(harness, Scene{.image_under = true}).frame) << "a picture beneath, in the box";
  EXPECT_FALSE(draw(harness, Scene{.callback_before = true}).frame) << "a callback before the region";
  EXPECT_TRUE(draw(harness, Scene{.end_mark = false}).marks.empty()) << "a region never ended";
}

TEST_F(RegionKey, NoMarksWhileOff) {
  set_cached_regions_enabled(false);
  const Drawn d = draw(harness, Scene{});
  EXPECT_TRUE(d.marks.empty());
  const ImDrawData& data = *harness.draw_data();
  for (int n = 0; n < data.CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) EXPECT_EQ(cmd.UserCallback, nullptr);
  }
}

}  // namespace
}  // namespace quarn::ui
