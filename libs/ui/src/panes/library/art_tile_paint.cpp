/*
 * Paints one square art tile in layers: a rounded background, an optional hover outline, then the
 * picture fitted inside the inset and centred.
 */
#include "quarn/ui/panes/library/art_tile_paint.hpp"

#include <algorithm>

#include "quarn/ui/paint/edge_stroke.hpp"

namespace quarn::ui {

void paint_art_tile(Painter& painter, ImVec2 min, std::optional<ImU32> hover_outline,
                    std::optional<ArtTilePicture> art) {
  const ImVec2 max(min.x + kArtTileSize, min.y + kArtTileSize);
  painter.fill_rect({min, max}, 4.0f, IM_COL32(24, 25, 30, 255));
  if (hover_outline) stroke_on_edge(painter, {min, max}, 4.0f, 1.0f, *hover_outline);
  // The negated comparisons also reject NaN, and a zero size would divide by zero below.
  if (!art || !(art->size.x > 0.0f) || !(art->size.y > 0.0f)) return;
  const float room = kArtTileSize - 2.0f * kArtTileInset;
  // The smaller ratio lets both sides fit: in a room of 80, a 160 by 40 picture scales by 0.5 to
  // 80 by 20.
  const float scale = std::min(room / art->size.x, room / art->size.y);
  const ImVec2 size(art->size.x * scale, art->size.y * scale);
  const ImVec2 at(min.x + (kArtTileSize - size.x) / 2.0f, min.y + (kArtTileSize - size.y) / 2.0f);
  painter.image(art->texture, {at, ImVec2(at.x + size.x, at.y + size.y)}, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace quarn::ui
