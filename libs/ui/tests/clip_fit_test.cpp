// One media clip fitted to the sequence's frame.
#include "quarn/ui/app/clip_fit.hpp"

#include <gtest/gtest.h>

namespace quarn::ui {
namespace {

TEST(ClipFit, FitToSequence) {
  const float kWide = 16.0f / 9.0f;
  struct Case {
    std::optional<MediaPixelSize> size;
    core::Rect crop;
    float sx, sy;
  };
  // 640 x 480 is 4:3 in a 16:9 frame: (4/3) / (16/9) = 0.75 of the height stays, 0.125 is cut at
  // top and bottom, and the scale is 1 / 0.75 = 4/3.
  for (const Case& c : {Case{MediaPixelSize{640, 480}, {0, 0.125f, 1, 0.75f}, 4.0f / 3.0f, 4.0f / 3.0f},
                        Case{MediaPixelSize{1920, 1080}, {0, 0, 1, 1}, 1, 1}, Case{std::nullopt, {0, 0, 1, 1}, 1, 1}}) {
    std::unordered_map<std::string, MediaPixelSize> sizes;
    // A size left out of the map is unknown; a fit still comes back, with the whole picture at
    // scale 1.
    if (c.size) sizes["m1"] = *c.size;
    const core::Clip clip = core::Clip::create("c1", "m1", core::Time::ZERO, core::Time{1, 1}, core::Time::ZERO);
    const std::optional<ClipFit> fit = fit_clip_to_sequence(clip, sizes, kWide);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->clip_id, "c1");
    EXPECT_NEAR(fit->crop.x, c.crop.x, 1e-6);
    EXPECT_NEAR(fit->crop.y, c.crop.y, 1e-6);
    EXPECT_NEAR(fit->crop.width, c.crop.width, 1e-6);
    EXPECT_NEAR(fit->crop.height, c.crop.height, 1e-6);
    EXPECT_NEAR(fit->scale[0], c.sx, 1e-5);
    EXPECT_NEAR(fit->scale[1], c.sy, 1e-5);
    // The crop is centred, so the clip needs no shift.
    EXPECT_NEAR(fit->position[0], 0.0f, 1e-5);
    EXPECT_NEAR(fit->position[1], 0.0f, 1e-5);
  }
}

}  // namespace
}  // namespace quarn::ui
