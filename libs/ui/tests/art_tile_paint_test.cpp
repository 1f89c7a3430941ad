// One Library art tile through the recording painter: the plate, the outline only
// while hovered, and the art fitted inside the inset with its shape kept.
#include "quarn/ui/panes/library/art_tile_paint.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/ui/paint/recording_painter.hpp"

namespace quarn::ui {
namespace {

const ImVec2 kTileAt{100.0f, 200.0f};
constexpr ImU32 kTileHover = IM_COL32(90, 140, 220, 255);

struct TileCase {
  const char* name;
  std::optional<ImVec2> art;  // none: not rasterised yet
  bool hovered;
  std::vector<ShapeKind> kinds;
  PaintRect image;  // where the art lands, when it is drawn
};

TEST(ArtTilePaint, PlateOutlineAndTheArtFittedInTheInset) {
  const ImTextureID texture = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(7));
  const std::vector<TileCase> cases{
      // 36 points of room: a 2:1 picture 36 x 18, centred on the height.
      {"wide", ImVec2(96, 48), false, {ShapeKind::FillRect, ShapeKind::Image}, {{106, 215}, {142, 233}}},
      {"tall, hovered",
       ImVec2(24, 96),
       true,
       {ShapeKind::FillRect, ShapeKind::StrokeRect, ShapeKind::Image},
       {{119.5f, 206}, {128.5f, 242}}},
      // Smaller than the room: scaled up to it.
      {"small square", ImVec2(8, 8), false, {ShapeKind::FillRect, ShapeKind::Image}, {{106, 206}, {142, 242}}},
      {"not rasterised", std::nullopt, true, {ShapeKind::FillRect, ShapeKind::StrokeRect}, {}},
      {"failed raster", ImVec2(0, 0), false, {ShapeKind::FillRect}, {}},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPainter p;
    std::optional<ArtTilePicture> art;
    if (c.art) art = ArtTilePicture{texture, *c.art};
    paint_art_tile(p, kTileAt, c.hovered ? std::optional<ImU32>(kTileHover) : std::nullopt, art);
    std::vector<ShapeKind> kinds;
    for (const RecordedShape& s : p.shapes()) kinds.push_back(s.kind);
    ASSERT_EQ(kinds, c.kinds);
    const RecordedShape& plate = p.shapes().front();
    EXPECT_EQ(plate.points[0].x, kTileAt.x);
    EXPECT_EQ(plate.points[1].y, kTileAt.y + kArtTileSize);
    if (c.hovered) {
      const RecordedShape& outline = p.shapes()[1];
      EXPECT_EQ(outline.colour, kTileHover);
      // On the tile's edge, as the toolkit's own frames are.
      EXPECT_EQ(outline.points[0].x, kTileAt.x - 0.5f);
      EXPECT_EQ(outline.points[1].x, kTileAt.x + kArtTileSize + 0.5f);
    }
    if (c.kinds.back() == ShapeKind::Image) {
      const RecordedShape& image = p.shapes().back();
      EXPECT_EQ(image.texture, texture);
      EXPECT_FLOAT_EQ(image.points[0].x, c.image.min.x);
      EXPECT_FLOAT_EQ(image.points[0].y, c.image.min.y);
      EXPECT_FLOAT_EQ(image.points[1].x, c.image.max.x);
      EXPECT_FLOAT_EQ(image.points[1].y, c.image.max.y);
    }
  }
}

}  // namespace
}  // namespace quarn::ui
