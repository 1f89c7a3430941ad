#pragma once
// How the Library pane paints one art tile, through a painter so that a test can
// read what was painted.

#include <optional>

#include <imgui.h>

#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

inline constexpr float kArtTileSize = 48.0f;
// The least room the art leaves on each side of the tile.
inline constexpr float kArtTileInset = 6.0f;

// The art's picture, of `size` pixels, as its texture holds it.
struct ArtTilePicture {
  ImTextureID texture = nullptr;
  ImVec2 size;
};

// The tile whose top-left corner is `min`: its plate, the outline in `hover_outline`
// while the pointer is over it and the art, when rasterised, scaled to fit within the
// inset with its shape kept and centred.
void paint_art_tile(Painter& painter, ImVec2 min, std::optional<ImU32> hover_outline,
                    std::optional<ArtTilePicture> art);

}  // namespace quarn::ui
