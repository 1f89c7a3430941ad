// The art tiles' textures: rasterised once each and kept for the run.
#include "quarn/ui/panes/library/art_tiles.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "quarn/assets/art_catalogue.hpp"

namespace quarn::ui {
namespace {

constexpr std::uint32_t kTilePixels = 96;

}  // namespace

const ArtTileTextures::Tile* ArtTileTextures::get(std::string_view art_id) {
  if (const auto found = tiles_.find(art_id); found != tiles_.end()) return &found->second;
  if (!upload_) return nullptr;
  auto bitmap = assets::rasterize_packaged_art(art_id, kTilePixels);
  ++rasterised_;
  if (!bitmap || bitmap->width == 0 || bitmap->height == 0) return nullptr;
  // Straight alpha, as the toolkit's renderer blends it.
  auto texture = upload_({bitmap->width, bitmap->height, bitmap->pixels}, fmt::format("art_{}", art_id));
  if (!texture) return nullptr;
  Tile tile{std::move(*texture), static_cast<float>(bitmap->width), static_cast<float>(bitmap->height)};
  return &tiles_.emplace(std::string(art_id), std::move(tile)).first->second;
}

}  // namespace quarn::ui
