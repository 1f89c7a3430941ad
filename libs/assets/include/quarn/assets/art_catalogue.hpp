#pragma once
// The built-in art: 17 white shapes on transparent ground, so that tinting recolours
// them. Projects store an art's id; the Library lists the catalogue in this order.
// The catalogue is constant and may be read from any thread.

#include <expected>
#include <span>
#include <string_view>

#include "quarn/assets/bitmap_cache.hpp"
#include "quarn/assets/overlay_bitmap.hpp"

namespace quarn::assets {

struct PackagedArt {
  std::string_view id;  // kebab-case with a four-character suffix: "art-star-p3jd"
  std::string_view name;
  std::string_view category;
  std::string_view svg;
};

[[nodiscard]] std::span<const PackagedArt> packaged_art_catalogue() noexcept;
// The entry whose id equals `id` byte for byte, or null.
[[nodiscard]] const PackagedArt* packaged_art_lookup(std::string_view id) noexcept;

// A new, uncached bitmap of the art whose longer side is `pixels` (thumbnails);
// `PackagedArtMissing` or `ArtRaster`.
[[nodiscard]] std::expected<OverlayBitmap, OverlayAssetError> rasterize_packaged_art(std::string_view id,
                                                                                     std::uint32_t pixels);

// The cached art bitmap at the scale bucket of `scale`: a shape drawn at scale 3 is
// rasterised at 4 and shown at its logical size times the layer's scale.
[[nodiscard]] std::expected<SharedBitmap, OverlayAssetError> art_bitmap(BitmapCache& cache, std::string_view id,
                                                                        float scale);

}  // namespace quarn::assets
