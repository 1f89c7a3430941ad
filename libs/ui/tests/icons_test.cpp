// The icons through the recording painter, and the draw-list back end's two traps.
#include "quarn/ui/icons/icons.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quarn/ui/paint/recording_painter.hpp"
#include "quarn/ui/testing/harness.hpp"

namespace quarn::ui {
namespace {

constexpr ImU32 kInk = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kBack = IM_COL32(10, 20, 30, 255);

// Compares coordinates exactly, with no tolerance: it is meant for shapes built from the same
// numbers. Lists of different length are unequal.
bool same_points(const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  }
  return true;
}

// Starts from an empty painter each time, so the shapes and bounds belong to this one icon, always
// drawn in kInk.
RecordingPainter record(Icon icon, PaintRect rect, ImU32 back = kBack) {
  RecordingPainter p;
  paint_icon(p, rect, kInk, back, icon);
  return p;
}

TEST(Icons, SameBoundsInAWindowButtonAndAResetButton) {
  const PaintRect window{ImVec2(100, 0), ImVec2(144, 32)};  // centre (122, 16)
  const PaintRect reset{ImVec2(7, 40), ImVec2(27, 58)};     // centre (17, 49)
  // Runs over the enum's values as plain numbers, so a new icon is covered as soon as kIconCount
  // includes it.
  for (int id = 0; id < kIconCount; ++id) {
    const PaintRect a = record(static_cast<Icon>(id), window).bounds();
    const PaintRect b = record(static_cast<Icon>(id), reset).bounds();
    SCOPED_TRACE(id);
    // Taking off each rectangle's centre leaves the offsets of the drawing itself. They must agree
    // although one rectangle is 44 by 32 and the other 20 by 18, so icons are centred and not
    // scaled.
    EXPECT_NEAR(a.min.x - 122, b.min.x - 17, 1e-4);
    EXPECT_NEAR(a.max.x - 122, b.max.x - 17, 1e-4);
    EXPECT_NEAR(a.min.y - 16, b.min.y - 49, 1e-4);
    EXPECT_NEAR(a.max.y - 16, b.max.y - 49, 1e-4);
    EXPECT_GT(a.max.x - a.min.x, 4.0f);
    EXPECT_LT(a.max.x - a.min.x, 12.5f);
  }
}

TEST(Icons, AnchorTopHead) {
  const RecordingPainter p = record(Icon::AnchorTop, {ImVec2(0, 0), ImVec2(20, 20)});
  ASSERT_EQ(p.shapes().size(), 2u);
  const RecordedShape& head = p.shapes()[1];
  ASSERT_EQ(head.kind, ShapeKind::Polyline);
  ASSERT_EQ(head.points.size(), 3u);
  // Offsets from the centre (10, 10). Y grows downwards, so the middle point at -4.3 is the tip,
  // with the two ends level below it and mirrored about x = 0.
  const float expected[3][2] = {{-2.0327f, -1.3288f}, {0.0f, -4.3f}, {2.0327f, -1.3288f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(head.points[i].x - 10, expected[i][0], 1e-4);
    EXPECT_NEAR(head.points[i].y - 10, expected[i][1], 1e-4);
  }
  EXPECT_FLOAT_EQ(head.width, 1.6f);
}

TEST(Icons, CenterIsTheOnlyAnchorWithoutAnArrow) {
  // The first nine values are the anchors, and number 4 is the middle one. It must be a single
  // filled circle, and none of the others may be.
  for (int id = 0; id < 9; ++id) {
    const RecordingPainter p = record(static_cast<Icon>(id), {ImVec2(0, 0), ImVec2(20, 20)});
    const bool circle = p.shapes().size() == 1 && p.shapes()[0].kind == ShapeKind::FillCircle;
    EXPECT_EQ(circle, id == 4) << id;
  }
}

TEST(Icons, RestoreHidesTheBackSquareWithTheBackground) {
  // Two different backgrounds show that the cover takes the colour passed in and not a fixed one.
  for (ImU32 back : {kBack, IM_COL32(200, 0, 0, 255)}) {
    const RecordingPainter p = record(Icon::Restore, {ImVec2(0, 0), ImVec2(20, 20)}, back);
    ASSERT_EQ(p.shapes().size(), 3u);
    EXPECT_EQ(p.shapes()[0].kind, ShapeKind::StrokeRect);  // the back square
    const RecordedShape& cover = p.shapes()[1];
    EXPECT_EQ(cover.kind, ShapeKind::FillRect);
    EXPECT_EQ(cover.colour, back);
    EXPECT_EQ(p.shapes()[2].kind, ShapeKind::StrokeRect);
    EXPECT_TRUE(same_points(cover.points, p.shapes()[2].points));  // covers the whole front square
    // The first point is the upper left corner and the second the lower right, so the front square
    // reaches from 5 to 15 around the centre at 10.
    EXPECT_NEAR(cover.points[0].x - 10, -5.0f, 1e-5);
    EXPECT_NEAR(cover.points[1].y - 10, 5.0f, 1e-5);
  }
}

TEST(Icons, PadlocksDifferOnlyInTheShackle) {
  RecordingPainter locked, unlocked;
  paint_icon_glyph(locked, ImVec2(10, 10), kInk, kBack, true);
  paint_icon_glyph(unlocked, ImVec2(10, 10), kInk, kBack, false);
  ASSERT_EQ(locked.shapes().size(), unlocked.shapes().size());
  // Stops one short of the end, as the shackle is drawn last. Writing it as i + 1 also keeps an
  // empty list from wrapping round to a huge count.
  for (std::size_t i = 0; i + 1 < locked.shapes().size(); ++i) {
    EXPECT_TRUE(same_points(locked.shapes()[i].points, unlocked.shapes()[i].points));
    EXPECT_EQ(locked.shapes()[i].colour, unlocked.shapes()[i].colour);
  }
  EXPECT_EQ(locked.shapes()[1].colour, kBack);  // keyhole cut out
  EXPECT_EQ(locked.shapes()[2].colour, kBack);
  EXPECT_FALSE(same_points(locked.shapes().back().points, unlocked.shapes().back().points));
}

TEST(Icons, HiddenEyeStrikesThroughBackgroundThenInk) {
  RecordingPainter p;
  paint_icon(p, {ImVec2(0, 0), ImVec2(20, 20)}, kInk, kBack, Icon::Hidden);
  ASSERT_EQ(p.shapes().size(), 5u);
  // The wide stroke in the background colour has to come before the ink stroke. It cuts a gap
  // through the eye, so the strike stays visible on both sides; in the other order it would paint
  // over the ink.
  EXPECT_EQ(p.shapes()[3].colour, kBack);
  EXPECT_FLOAT_EQ(p.shapes()[3].width, 2.4f);
  EXPECT_EQ(p.shapes()[4].colour, kInk);
  EXPECT_EQ(p.shapes()[0].points.front().x, 4.5f);  // lids start at (-5.5, 0)
  EXPECT_EQ(p.shapes()[0].points.size(), 9u);
}

// The draw-list back end, in a real headless frame.
class DrawListPainterTest : public ::testing::Test {
 protected:
  testing::Harness harness;
  // Only meaningful inside a set_ui callback, while a frame is being built and has a current
  // window.
  ImDrawList* list() { return ImGui::GetWindowDrawList(); }
};

TEST_F(DrawListPainterTest, StrokeLiesInsideTheRectangle) {
  harness.set_ui([&] {
    ImDrawListFlags old = list()->Flags;
    // Antialiased lines add faint vertices outside the stroke. With them off, the vertices are the
    // edges of the stroke itself and can be compared with the rectangle.
    list()->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex);
    DrawListPainter p(list());
    // A stroke 2 wide that was centred on the outline would reach from 99 to 111, so the bounds
    // below fail unless it is moved inwards.
    p.stroke_rect({ImVec2(100, 100), ImVec2(110, 110)}, 0.0f, 2.0f, IM_COL32(1, 2, 3, 255));
    list()->Flags = old;
  });
  harness.frame();
  const ImDrawData* d = harness.draw_data();
  int seen = 0;
  for (int l = 0; l < d->CmdListsCount; ++l) {
    for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
      // The colour is used for this stroke alone and picks its vertices out of everything else in
      // the frame.
      if (v.col != IM_COL32(1, 2, 3, 255)) continue;
      ++seen;
      EXPECT_GE(v.pos.x, 100.0f - 1e-3);
      EXPECT_LE(v.pos.x, 110.0f + 1e-3);
      EXPECT_GE(v.pos.y, 100.0f - 1e-3);
      EXPECT_LE(v.pos.y, 110.0f + 1e-3);
    }
  }
  // Without this the test would pass when nothing was drawn, since the loop would have checked no
  // vertex.
  EXPECT_GT(seen, 0);
}

TEST_F(DrawListPainterTest, ConvexFillFringeGrowsOutwardsInEitherWinding) {
  const ImVec2 cw[3] = {ImVec2(200, 200), ImVec2(240, 200), ImVec2(220, 240)};
  // The same three corners in reverse order, so only the winding differs between the two passes.
  const ImVec2 ccw[3] = {cw[2], cw[1], cw[0]};
  for (const ImVec2* tri : {cw, ccw}) {
    harness.set_ui([&] {
      DrawListPainter p(list());
      p.fill_convex(std::span<const ImVec2>(tri, 3), IM_COL32(9, 9, 9, 255));
    });
    harness.frame();
    const ImDrawData* d = harness.draw_data();
    // The triangle's centroid: (200 + 240 + 220) / 3 is 220 and (200 + 200 + 240) / 3 is 213.33.
    const ImVec2 c(220, 213.33f);
    float opaque = 0, fringe = 0;
    for (int l = 0; l < d->CmdListsCount; ++l) {
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
        const float dist = std::hypot(v.pos.x - c.x, v.pos.y - c.y);
        if (v.col == IM_COL32(9, 9, 9, 255)) opaque = std::max(opaque, dist);
        // The fringe has the fill's colour with an alpha of 0. Its farthest vertex must lie beyond
        // the farthest opaque one; a fringe that grew inwards for one winding would lie nearer the
        // centroid.
        if (v.col == IM_COL32(9, 9, 9, 0)) fringe = std::max(fringe, dist);
      }
    }
    EXPECT_GT(fringe, opaque);
  }
}

}  // namespace
}  // namespace quarn::ui
