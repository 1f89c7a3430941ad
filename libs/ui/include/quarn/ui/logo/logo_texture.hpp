#pragma once
// The logo painted at any size: one texture per pixel size, kept in a small cache
// that the App's rendering state owns.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "quarn/gpu/image_texture.hpp"
#include "quarn/ui/paint/texture_upload.hpp"

struct ImDrawList;
struct ImVec2;

namespace quarn::ui {

// At most eight sizes; asking for a ninth empties the cache first, so steady
// resizing cannot keep textures alive without bound. Textures are labelled
// "quarn_logo_{w}x{h}". UI thread only.
class LogoTextures {
 public:
  // Without an upload: nothing is painted.
  LogoTextures() = default;
  explicit LogoTextures(TextureUpload upload) : upload_(std::move(upload)) {}

  // The logo at width x height pixels, rasterised and uploaded on first use; `frame`
  // is the toolkit's frame number. A size that cannot be rendered stays transparent
  // and one that cannot be uploaded stays empty (null here); both are kept, so
  // neither is tried again. Textures the cache drops live until the next frame
  // starts, since this frame's draw lists may still refer to them.
  [[nodiscard]] const gpu::ImageTexture* get(std::uint32_t width, std::uint32_t height, std::uint64_t frame);
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  TextureUpload upload_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, gpu::ImageTexture> entries_;
  std::vector<gpu::ImageTexture> retired_;
  std::uint64_t frame_ = 0;
};

// Paints the logo fitted and centred into the rectangle [min, max] (points) of the
// current toolkit context; nothing when the rectangle is 1 point wide or high or
// less, or without textures (a model without a GPU).
void logo_texture(LogoTextures* logos, ImDrawList* painter, const ImVec2& min, const ImVec2& max);

// The pixel size `logo_texture` uses for a fitted size in points.
[[nodiscard]] std::uint32_t logo_pixels(float points, float pixels_per_point) noexcept;

}  // namespace quarn::ui
