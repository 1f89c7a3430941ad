#include <algorithm>
#include <cmath>

#include "still/decoders.hpp"
#include "still/resample.hpp"
#include <quarn/assets/still.hpp>
#include <quarn/assets/svg_raster.hpp>
#include <quarn/platform/ascii.hpp>
#include <quarn/platform/read_file.hpp>

namespace quarn::assets {
namespace {

using Kind = OverlayAssetError::Kind;

bool is_svg(std::string_view path) { return platform::ascii_lower(path).ends_with(".svg"); }

OverlayAssetError read_error(std::string_view path, std::string detail) {
  return {Kind::ImageRead, std::string(path), std::move(detail)};
}

// A NUL would cut the name short at the system call: refuse it instead.
std::optional<OverlayAssetError> refused_path(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::nullopt;
  return read_error(path, "the path holds a NUL byte");
}

std::uint32_t reduced(std::uint32_t side, std::uint32_t longer) {
  const double v = std::round(double(side) * double(kMaxStillSide) / double(longer));
  return static_cast<std::uint32_t>(std::clamp(v, 1.0, double(kMaxStillSide)));
}

std::expected<OverlayBitmap, OverlayAssetError> load_svg(std::string_view path, float scale) {
  auto text = platform::read_whole_file(std::filesystem::path(path), kMaxSvgFileBytes);
  if (!text) return std::unexpected(image_read_error(path, text.error(), kMaxSvgFileBytes));
  auto bitmap = rasterize_svg(*text, RasterScale{std::fmax(scale, 1.0f)});
  if (!bitmap) return std::unexpected(read_error(path, bitmap.error()));
  return std::move(*bitmap);
}

}  // namespace

std::expected<OverlayBitmap, OverlayAssetError> decode_still_bytes(std::span<const std::uint8_t> bytes,
                                                                   std::string_view path) {
  still::ImageFormat format = still::format_from_magic(bytes);
  if (format == still::ImageFormat::Unknown) format = still::format_from_extension(std::filesystem::path(path));
  auto image = still::decode(format, bytes);
  if (!image) {
    if (image.error().too_large)
      return std::unexpected(
          OverlayAssetError{Kind::ImageTooLarge, std::string(path), {}, image.error().width, image.error().height});
    return std::unexpected(read_error(path, image.error().detail));
  }
  OverlayBitmap out{image->width, image->height, {}, 1.0f, 0};
  const std::uint32_t longer = std::max(image->width, image->height);
  if (longer > kMaxStillSide) {
    const std::uint32_t w = reduced(image->width, longer), h = reduced(image->height, longer);
    *image = still::resample_triangle(*image, w, h);
    out.width = w, out.height = h;
    out.raster_scale = static_cast<float>(double(std::max(w, h)) / double(longer));
  }
  out.pixels = std::move(image->pixels);
  out.key = next_bitmap_key();
  return out;
}

std::expected<OverlayBitmap, OverlayAssetError> load_still_bitmap(std::string_view path, float scale) {
  if (auto refused = refused_path(path)) return std::unexpected(std::move(*refused));
  if (is_svg(path)) return load_svg(path, scale);
  auto bytes = platform::read_whole_file(std::filesystem::path(path), kMaxStillFileBytes);
  if (!bytes) return std::unexpected(image_read_error(path, bytes.error(), kMaxStillFileBytes));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return decode_still_bytes({data, bytes->size()}, path);
}

std::expected<SharedBitmap, OverlayAssetError> still_bitmap(BitmapCache& cache, std::string_view path, float scale) {
  const float raster = is_svg(path) && scale > 1.0f ? scale : 1.0f;
  const BitmapCacheKey key = BitmapCacheKey::still(std::string(path), raster);
  if (SharedBitmap hit = cache.cached(key)) return hit;
  auto bitmap = load_still_bitmap(path, raster);
  if (!bitmap) return std::unexpected(bitmap.error());
  return cache.insert(key, std::move(*bitmap));
}

std::expected<ImageDimensions, OverlayAssetError> probe_image_file(std::string_view path) {
  if (auto refused = refused_path(path)) return std::unexpected(std::move(*refused));
  if (is_svg(path)) {
    auto text = platform::read_whole_file(std::filesystem::path(path), kMaxSvgFileBytes);
    if (!text) return std::unexpected(image_read_error(path, text.error(), kMaxSvgFileBytes));
    auto size = svg_document_size(std::as_bytes(std::span(text->data(), text->size())));
    if (!size) return std::unexpected(read_error(path, size.error()));
    return ImageDimensions{size->width, size->height};
  }
  auto bytes = platform::read_whole_file(std::filesystem::path(path), kMaxStillFileBytes);
  if (!bytes) return std::unexpected(image_read_error(path, bytes.error(), kMaxStillFileBytes));
  const still::ImageFormat format = still::format_from_extension(std::filesystem::path(path));
  auto size = still::read_header(format, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  if (!size) return std::unexpected(read_error(path, size.error()));
  if (still::over_decode_limit(size->width, size->height))
    return std::unexpected(OverlayAssetError{Kind::ImageTooLarge, std::string(path), {}, size->width, size->height});
  return ImageDimensions{size->width, size->height};
}

}  // namespace quarn::assets
