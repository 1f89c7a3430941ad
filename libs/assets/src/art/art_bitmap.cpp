/*
 * Turns packaged SVG art into bitmaps, either as a fresh raster fitted to a pixel limit or as a
 * shared one kept in the caller's cache at a bucketed scale, with an unknown id and a failed
 * raster reported as different error kinds.
 */
#include <quarn/assets/art_catalogue.hpp>
#include <quarn/assets/svg_raster.hpp>

namespace quarn::assets {

std::expected<OverlayBitmap, OverlayAssetError> rasterize_packaged_art(std::string_view id, std::uint32_t pixels) {
  const PackagedArt* art = packaged_art_lookup(id);
  if (art == nullptr)
    return std::unexpected(OverlayAssetError{OverlayAssetError::Kind::PackagedArtMissing, std::string(id)});
  auto bitmap = rasterize_svg(art->svg, RasterFitMax{pixels});
  if (!bitmap)
    return std::unexpected(
        OverlayAssetError{OverlayAssetError::Kind::ArtRaster, std::string(id), bitmap.error().message()});
  return std::move(*bitmap);
}

std::expected<SharedBitmap, OverlayAssetError> art_bitmap(BitmapCache& cache, std::string_view id, float scale) {
  const float bucket = scale_bucket(scale);
  // The rounded scale goes into both the key and the raster, so 1.3 and 1.9 share the 2.0 bitmap.
  // A raster failure is not cached, and the next call tries again.
  BitmapCacheKey key = BitmapCacheKey::art(std::string(id), bucket);
  if (SharedBitmap hit = cache.cached(key)) return hit;
  const PackagedArt* art = packaged_art_lookup(id);
  if (art == nullptr)
    return std::unexpected(OverlayAssetError{OverlayAssetError::Kind::PackagedArtMissing, std::string(id)});
  auto bitmap = rasterize_svg(art->svg, RasterScale{bucket});
  if (!bitmap)
    return std::unexpected(
        OverlayAssetError{OverlayAssetError::Kind::ArtRaster, std::string(id), bitmap.error().message()});
  return cache.insert(key, std::move(*bitmap));
}

}  // namespace quarn::assets
