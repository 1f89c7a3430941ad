/*
 * Loads a picture from a path or from bytes as an RGBA bitmap no larger than a requested box, and
 * reads a picture's dimensions without decoding its pixels. SVG paths are rasterised at a scale;
 * other files are read whole, then decoded and, if too big, reduced. A PNG that needs reducing
 * tries the streaming decoder first. The cached entry point looks in a `BitmapCache` before it
 * loads and stores what it loaded. Decodes share one process-wide mutex, taken just for large
 * pictures.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "still/decoders.hpp"
#include "still/resample.hpp"
#include <quarn/assets/still.hpp>
#include <quarn/assets/svg_raster.hpp>
#include <quarn/platform/ascii.hpp>
#include <quarn/platform/read_file.hpp>

namespace quarn::assets {
namespace {

using Kind = OverlayAssetError::Kind;

// The path's ending alone decides, in any letter case, so "A.SVG" counts and an SVG document under
// another ending goes to the still decoders.
bool is_svg(std::string_view path) { return platform::ascii_lower(path).ends_with(".svg"); }

OverlayAssetError read_error(std::string_view path, std::string detail) {
  return {Kind::ImageRead, std::string(path), std::move(detail)};
}

// A NUL would cut the name short at the system call: refuse it instead.
std::optional<OverlayAssetError> refused_path(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::nullopt;
  return read_error(path, "the path holds a NUL byte");
}

// A picture whose full-size pixels pass this decodes only when no other such one does:
// the decoders hold the whole picture (stb_image twice over), and two at once on
// different threads (the preview's still and its thumbnail) would double that.
constexpr std::uint64_t kTurnTakingBytes = std::uint64_t{64} << 20;

// The function-local static is created once, at the first call, even when threads race to it, so
// all callers lock the same mutex.
std::mutex& large_decode_turn() {
  static std::mutex turn;
  return turn;
}

// The factor that brings the picture into the box and under the side cap; 1 when it fits.
double fit_factor(std::uint32_t width, std::uint32_t height, StillFit fit) {
  // The smallest ratio wins, which keeps the proportions. A 4000 x 3000 picture in a 1000 x 1000
  // box gets min(1, 0.25, 0.333) = 0.25 if the side cap is no tighter. A box side of zero counts
  // as one pixel.
  const double longer = double(std::max(width, height));
  const double bw = double(std::max<std::uint32_t>(fit.width, 1)), bh = double(std::max<std::uint32_t>(fit.height, 1));
  return std::min({1.0, bw / double(width), bh / double(height), double(kMaxStillSide) / longer});
}

// The lower bound keeps a thin picture from vanishing: a side of 2 at factor 0.1 rounds to 0 and
// is raised to 1.
std::uint32_t reduced(std::uint32_t side, double factor) {
  const double v = std::round(double(side) * factor);
  return static_cast<std::uint32_t>(std::clamp(v, 1.0, double(kMaxStillSide)));
}

std::expected<OverlayBitmap, OverlayAssetError> load_svg(std::string_view path, float scale) {
  auto text = platform::read_whole_file(std::filesystem::path(path), kMaxSvgFileBytes);
  if (!text) return std::unexpected(image_read_error(path, text.error(), kMaxSvgFileBytes));
  // `fmax` returns the other operand when one is NaN, so a NaN scale, like one below 1, rasterises
  // at 1.
  auto bitmap = rasterize_svg(*text, RasterScale{std::fmax(scale, 1.0f)});
  if (!bitmap) return std::unexpected(read_error(path, bitmap.error().message()));
  return std::move(*bitmap);
}

}  // namespace

std::expected<OverlayBitmap, OverlayAssetError> decode_still_bytes(std::span<const std::uint8_t> bytes,
                                                                   std::string_view path, StillFit fit) {
  // A recognised signature wins over the name, so a PNG named ".jpg" is still read as a PNG; the
  // extension is consulted when the bytes say nothing.
  still::ImageFormat format = still::format_from_magic(bytes);
  if (format == still::ImageFormat::Unknown) format = still::format_from_extension(std::filesystem::path(path));
  const auto size = still::read_header(format, bytes);
  // A too-large failure carries the picture's dimensions and no text; other failures carry the
  // decoder's text.
  const auto failed = [&](const still::DecodeError& e) {
    if (e.too_large) return OverlayAssetError{Kind::ImageTooLarge, std::string(path), {}, e.width, e.height};
    return read_error(path, e.detail);
  };
  // `longer` is the source's longer side. The recorded scale comes from the rounded output size,
  // not from the fit factor: a longer side cut from 4000 to 1000 gives 0.25.
  const auto reduced_bitmap = [&](still::RgbaImage image, std::uint32_t longer) {
    OverlayBitmap out{image.width, image.height, std::move(image.pixels), 1.0f, next_bitmap_key()};
    out.raster_scale = static_cast<float>(double(std::max(out.width, out.height)) / double(longer));
    return out;
  };
  // A PNG that is to be reduced is reduced as it is read, never held whole: it needs
  // no turn, so a huge one's preview never waits behind its thumbnail's decode.
  if (size && format == still::ImageFormat::Png) {
    if (const double factor = fit_factor(size->width, size->height, fit); factor < 1.0) {
      // There are two layers of result here. An empty optional means the streaming path does not
      // apply, and control falls through to the whole decode; an error inside it ends the load.
      if (auto streamed =
              still::decode_png_reduced(bytes, reduced(size->width, factor), reduced(size->height, factor))) {
        if (!*streamed) return std::unexpected(failed(streamed->error()));
        return reduced_bitmap(std::move(**streamed), std::max(size->width, size->height));
      }
    }
  }
  // Declared outside the `if` so that a lock, once taken, lasts until the function returns and
  // covers the resampling, while the whole picture is still in memory.
  std::unique_lock<std::mutex> turn;
  // The product is taken in 64 bits so that large sides cannot wrap. A 4096 x 4096 picture comes
  // to exactly 64 MiB and takes no turn; one more column does.
  if (size && std::uint64_t{size->width} * size->height * 4 > kTurnTakingBytes)
    turn = std::unique_lock(large_decode_turn());
  auto image = still::decode(format, bytes);
  if (!image) return std::unexpected(failed(image.error()));
  // The factor is worked out again from the decoded picture, since the header may not have been
  // readable above.
  if (const double factor = fit_factor(image->width, image->height, fit); factor < 1.0) {
    const std::uint32_t w = reduced(image->width, factor), h = reduced(image->height, factor);
    return reduced_bitmap(still::resample_triangle(*image, w, h), std::max(image->width, image->height));
  }
  // The resampler already writes four channels, so widening is needed just for a picture kept at
  // full size.
  still::widen_to_rgba(*image);
  OverlayBitmap out{image->width, image->height, {}, 1.0f, 0};
  out.pixels = std::move(image->pixels);
  out.key = next_bitmap_key();
  return out;
}

// `scale` matters to SVG files and `fit` to the others. The NUL check comes first, before the path
// reaches the file system.
std::expected<OverlayBitmap, OverlayAssetError> load_still_bitmap(std::string_view path, float scale, StillFit fit) {
  if (auto refused = refused_path(path)) return std::unexpected(std::move(*refused));
  if (is_svg(path)) return load_svg(path, scale);
  auto bytes = platform::read_whole_file(std::filesystem::path(path), kMaxStillFileBytes);
  if (!bytes) return std::unexpected(image_read_error(path, bytes.error(), kMaxStillFileBytes));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return decode_still_bytes({data, bytes->size()}, path, fit);
}

// Stills have no raster scale of their own and report 1. A NaN fails the comparison and gives 1
// too.
float still_raster_scale(std::string_view path, float scale) { return is_svg(path) && scale > 1.0f ? scale : 1.0f; }

std::expected<SharedBitmap, OverlayAssetError> still_bitmap(BitmapCache& cache, std::string_view path, float scale,
                                                            StillFit fit) {
  const bool svg = is_svg(path);
  const float raster = still_raster_scale(path, scale);
  // The box is part of a still's key because it decides the pixels; an SVG ignores it, so its key
  // leaves it out. Sides are raised to 1 as in `fit_factor`, so boxes of 0 and 1 share an entry.
  const BitmapCacheKey key =
      svg ? BitmapCacheKey::still(std::string(path), raster)
          : BitmapCacheKey::still(std::string(path), raster, std::max<std::uint32_t>(fit.width, 1),
                                  std::max<std::uint32_t>(fit.height, 1));
  if (SharedBitmap hit = cache.cached(key)) return hit;
  auto bitmap = load_still_bitmap(path, raster, fit);
  // A failure leaves before the insert, so the next call tries the file again.
  if (!bitmap) return std::unexpected(bitmap.error());
  return cache.insert(key, std::move(*bitmap));
}

std::expected<ImageDimensions, OverlayAssetError> probe_image_file(std::string_view path) {
  if (auto refused = refused_path(path)) return std::unexpected(std::move(*refused));
  if (is_svg(path)) {
    auto text = platform::read_whole_file(std::filesystem::path(path), kMaxSvgFileBytes);
    if (!text) return std::unexpected(image_read_error(path, text.error(), kMaxSvgFileBytes));
    auto size = svg_document_size(std::as_bytes(std::span(text->data(), text->size())));
    if (!size) return std::unexpected(read_error(path, size.error().message()));
    return ImageDimensions{size->width, size->height};
  }
  const still::ImageFormat format = still::format_from_extension(std::filesystem::path(path));
  const auto header = [&](const std::string& bytes) {
    return still::read_header(format, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  };
  auto head = platform::read_file_head(std::filesystem::path(path), kStillProbeHeadBytes);
  if (!head) return std::unexpected(image_read_error(path, head.error(), kMaxStillFileBytes));
  auto size = header(*head);
  // A head shorter than the limit was already the whole file, so reading again could not help.
  if (!size && head->size() == kStillProbeHeadBytes) {
    // The header may lie past the head (a TIFF's directory written after its strips).
    auto bytes = platform::read_whole_file(std::filesystem::path(path), kMaxStillFileBytes);
    if (!bytes) return std::unexpected(image_read_error(path, bytes.error(), kMaxStillFileBytes));
    size = header(*bytes);
  }
  if (!size) return std::unexpected(read_error(path, size.error().detail));
  if (still::over_decode_limit(size->width, size->height))
    return std::unexpected(OverlayAssetError{Kind::ImageTooLarge, std::string(path), {}, size->width, size->height});
  return ImageDimensions{size->width, size->height};
}

}  // namespace quarn::assets
