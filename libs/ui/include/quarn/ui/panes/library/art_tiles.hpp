#pragma once
// The art tiles' textures by art id, each rasterised once (96 pixels, straight
// alpha) and uploaded as "art_{id}"; kept for the run in the App's rendering state.
// A failed raster or upload is tried again on the next frame. UI thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "quarn/gpu/image_texture.hpp"
#include "quarn/ui/paint/texture_upload.hpp"

namespace quarn::ui {

class ArtTileTextures {
 public:
  // Without an upload: no tiles, nothing rasterised.
  ArtTileTextures() = default;
  explicit ArtTileTextures(TextureUpload upload) : upload_(std::move(upload)) {}

  struct Tile {
    gpu::ImageTexture texture;
    float width = 0.0f, height = 0.0f;
  };
  // None when the art cannot be rasterised or uploaded this frame.
  [[nodiscard]] const Tile* get(std::string_view art_id);
  [[nodiscard]] std::size_t rasterised() const noexcept { return rasterised_; }

 private:
  TextureUpload upload_;
  std::map<std::string, Tile, std::less<>> tiles_;
  std::size_t rasterised_ = 0;
};

}  // namespace quarn::ui
