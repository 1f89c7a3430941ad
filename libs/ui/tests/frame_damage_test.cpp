// What changed between two frames, told from real toolkit frames (headless, no GL):
// nothing when nothing did, a box around what did and nothing far from it, the whole
// framebuffer when the draw data cannot tell; and the narrowing of a frame's commands
// to a box, which must give the back end's own scissors cut to that box.
#include "quarn/ui/shell/frame_damage.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "quarn/ui/paint/texture_upload.hpp"
#include "quarn/ui/shell/damage_boxes.hpp"
#include "quarn/ui/testing/harness.hpp"

namespace quarn::ui {
namespace {

constexpr float kSceneWidth = 800, kSceneHeight = 600;
const PixelBox kWholeScene{0, 0, 800, 600};

ImTextureID named_texture(std::uintptr_t name) { return reinterpret_cast<ImTextureID>(name); }

// A frame of three windows: a list of rows, a progress bar and, over the list, a
// small window with an image.
struct DamageScene {
  float progress = 0.25f;
  std::string row_three = "Third row";
  ImVec2 popup_at{60, 60};
  ImTextureID image = named_texture(7001);
  bool foreign_callback = false;
};

void draw_damage_scene(const DamageScene& s) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(kSceneWidth, 400));
  ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  for (int i = 0; i < 12; ++i) ImGui::TextUnformatted(i == 2 ? s.row_three.c_str() : "A row of the list");
  if (s.foreign_callback) ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(0, 420));
  ImGui::SetNextWindowSize(ImVec2(kSceneWidth, 60));
  ImGui::Begin("job", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::ProgressBar(s.progress, ImVec2(300, 0), "");
  ImGui::End();
  ImGui::SetNextWindowPos(s.popup_at);
  ImGui::SetNextWindowSize(ImVec2(120, 90));
  ImGui::Begin("over", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::Image(s.image, ImVec2(64, 48));
  ImGui::End();
}

class FrameDamageTest : public ::testing::Test {
 protected:
  // The scene's image as an upload made it.
  FrameDamageTest() : harness_({.display = {kSceneWidth, kSceneHeight}}) { note_texture_upload(DamageScene{}.image); }

  // The scene drawn twice, so that the toolkit's own settling (window sizes, the
  // first frame's layout) is behind it; the damage of the second drawing.
  PixelBox damage_of(const DamageScene& s) {
    harness_.set_ui([s] { draw_damage_scene(s); });
    harness_.frame();
    harness_.frame();
    return boxes_bounds(damage_.next(*harness_.draw_data(), context()));
  }

  // One drawing of the scene, its damage against the frame before: the boxes' bounds.
  PixelBox next(const DamageScene& s) { return boxes_bounds(boxes(s)); }

  std::vector<PixelBox> boxes(const DamageScene& s) {
    harness_.set_ui([s] { draw_damage_scene(s); });
    harness_.frame();
    return damage_.next(*harness_.draw_data(), context());
  }

  RegionContext context() const { return RegionContext{clear_, ImGui::GetIO().Fonts->TexID}; }

  testing::Harness harness_;
  FrameDamage damage_;
  ImVec4 clear_{0.1f, 0.1f, 0.1f, 1.0f};
};

// Rows from the top, as the scene places things, to the box's rows from the bottom.
bool box_holds(const PixelBox& box, float x0, float y0, float x1, float y1) {
  return float(box.x) <= x0 && float(box.x + box.width) >= x1 &&
         float(kSceneHeight) - float(box.y + box.height) <= y0 && float(kSceneHeight) - float(box.y) >= y1;
}

TEST_F(FrameDamageTest, TheFirstFrameIsWholeAndTheSameFrameAgainChangesNothing) {
  const DamageScene s;
  EXPECT_EQ(damage_of(s), kWholeScene);
  EXPECT_TRUE(next(s).empty());
  EXPECT_TRUE(next(s).empty());
}

TEST_F(FrameDamageTest, AChangeGivesABoxAroundItAndNotTheWindow) {
  struct Case {
    const char* what;
    std::function<void(DamageScene&)> change;
    float x0, y0, x1, y1;  // what must be in the box, in points from the top left
    float most_rows;       // the box's height at most
  };
  const Case cases[] = {
      {"the progress bar grows", [](DamageScene& s) { s.progress = 0.75f; }, 84, 428, 232, 446, 64},
      {"a row's text under the other window", [](DamageScene& s) { s.row_three = "Row three, longer now"; }, 8, 40, 160,
       56, 64},
      {"the window over the list moves", [](DamageScene& s) { s.popup_at = ImVec2(300, 200); }, 60, 60, 420, 290, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    damage_ = FrameDamage();
    DamageScene s;
    (void)damage_of(s);
    ASSERT_TRUE(next(s).empty());
    c.change(s);
    const PixelBox box = next(s);
    EXPECT_TRUE(box_holds(box, c.x0, c.y0, c.x1, c.y1))
        << "box " << box.x << "," << box.y << " " << box.width << "x" << box.height;
    EXPECT_LE(float(box.height), c.most_rows)
        << "box " << box.x << "," << box.y << " " << box.width << "x" << box.height;
    EXPECT_TRUE(next(s).empty()) << "the changed frame again";
  }
}

// A row's text at the top and the progress bar near the bottom change together: a
// box each, where one around both would hold most of the scene.
TEST_F(FrameDamageTest, ChangesFarApartGetABoxEach) {
  DamageScene s;
  (void)damage_of(s);
  ASSERT_TRUE(next(s).empty());
  s.row_three = "Row three, longer now";
  s.progress = 0.75f;
  const std::vector<PixelBox> got = boxes(s);
  ASSERT_EQ(got.size(), 2u);
  const auto holds = [&got](float x0, float y0, float x1, float y1) {
    return std::ranges::any_of(got, [&](const PixelBox& b) { return box_holds(b, x0, y0, x1, y1); });
  };
  EXPECT_TRUE(holds(8, 40, 160, 56)) << "the row";
  EXPECT_TRUE(holds(84, 428, 232, 446)) << "the bar";
  EXPECT_LT(boxes_area(got) * 4, [&] {
    const PixelBox all = boxes_bounds(got);
    return static_cast<long long>(all.width) * all.height;
  }()) << "the two boxes against one around both";
  EXPECT_TRUE(next(s).empty());
}

TEST_F(FrameDamageTest, NewPixelsUnderTheSameTextureShowWhereItIsDrawn) {
  DamageScene s;
  (void)damage_of(s);
  ASSERT_TRUE(next(s).empty());
  note_texture_upload(s.image);
  const PixelBox box = next(s);
  EXPECT_TRUE(box_holds(box, 68, 68, 132, 116)) << box.x << "," << box.y << " " << box.width << "x" << box.height;
  EXPECT_LE(box.height, 96);
  EXPECT_TRUE(next(s).empty());

  // A texture no upload tells of may change at any time: drawn in every frame.
  s.image = named_texture(7002);
  (void)next(s);
  const PixelBox again = next(s);
  EXPECT_TRUE(box_holds(again, 68, 68, 132, 116));
  EXPECT_LE(again.height, 96);
}

TEST_F(FrameDamageTest, WhatTheDrawDataCannotTellIsWhole) {
  DamageScene s;
  (void)damage_of(s);
  ASSERT_TRUE(next(s).empty());
  clear_ = ImVec4(0.2f, 0.1f, 0.1f, 1.0f);
  EXPECT_EQ(next(s), kWholeScene) << "a new clear colour";
  ASSERT_TRUE(next(s).empty());

  s.foreign_callback = true;
  EXPECT_EQ(next(s), kWholeScene) << "a callback draws anywhere";
  EXPECT_EQ(next(s), kWholeScene) << "still there";
  s.foreign_callback = false;
  EXPECT_EQ(next(s), kWholeScene) << "what it drew is gone";
  EXPECT_TRUE(next(s).empty());

  damage_.forget();
  EXPECT_EQ(next(s), kWholeScene) << "forgotten";

  ImGui::GetIO().DisplaySize = ImVec2(640, 480);
  harness_.frame();
  const std::vector<PixelBox> resized{PixelBox{0, 0, 640, 480}};
  EXPECT_EQ(damage_.next(*harness_.draw_data(), context()), resized) << "a new size";
}

// Random scissors, fractions and all: each narrowed command gets from the back end
// the scissor it had, cut to the box, pixel for pixel.
TEST(ClipDrawData, EachCommandKeepsItsOwnScissorCutToTheBox) {
  testing::Harness harness({.display = {kSceneWidth, kSceneHeight}});
  std::mt19937 random(20261218);
  std::uniform_real_distribution<float> at(-40.0f, 840.0f);
  harness.set_ui([&] {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    for (int i = 0; i < 300; ++i) {
      float x0 = at(random), x1 = at(random), y0 = at(random), y1 = at(random);
      list.PushClipRect(ImVec2(std::min(x0, x1), std::min(y0, y1)), ImVec2(std::max(x0, x1), std::max(y0, y1)));
      list.AddRectFilled(ImVec2(0, 0), ImVec2(kSceneWidth, kSceneHeight), IM_COL32(i, 0, 0, 255));
      list.PopClipRect();
    }
  });
  harness.frame();
  ImDrawData& data = *ImGui::GetDrawData();
  std::vector<std::optional<PixelBox>> before;
  for (int n = 0; n < data.CmdListsCount; ++n)
    for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) before.push_back(backend_scissor(data, cmd));
  const PixelBox box{96, 160, 320, 224};
  ASSERT_TRUE(clip_draw_data(data, box));
  std::size_t i = 0, cut = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
      const std::optional<PixelBox> after = backend_scissor(data, cmd);
      const std::optional<PixelBox>& was = before[i++];
      if (!was) continue;
      const PixelBox want = box_intersection(*was, box);
      if (want.empty()) {
        EXPECT_FALSE(after.has_value());
        continue;
      }
      ASSERT_TRUE(after.has_value());
      EXPECT_EQ(*after, want);
      cut += *was == want ? 0 : 1;
    }
  }
  EXPECT_GT(cut, 100u) << "most scissors reach past the box";

  data.FramebufferScale = ImVec2(2.0f, 2.0f);
  EXPECT_FALSE(clip_draw_data(data, box)) << "no whole pixels at another scale";
}

}  // namespace
}  // namespace quarn::ui
