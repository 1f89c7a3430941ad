#pragma once
// Still images: probing their size for import, decoding them into bitmaps, and the
// cached bitmap of a still for the compositor. PNG, JPEG, WebP, TIFF, GIF, BMP, ICO
// (the first image or frame of each) and SVG. `probe_image_file` and
// `load_still_bitmap` touch no shared state and run on any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "quarn/assets/bitmap_cache.hpp"
#include "quarn/assets/overlay_bitmap.hpp"

namespace quarn::assets {

// Image files (and SVG documents) bigger than these are refused before being read.
inline constexpr std::size_t kMaxStillFileBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxSvgFileBytes = std::size_t{64} << 20;
// Raster stills are reduced to this on the longer side.
inline constexpr std::uint32_t kMaxStillSide = 8192;
// The probe reads this much of a file first; only a header found further on (a TIFF's
// directory at the end of the file) needs the whole file.
inline constexpr std::size_t kStillProbeHeadBytes = std::size_t{1} << 20;

// The box a raster still is reduced into, its aspect kept: no compositor draws more of
// a picture than its output frame holds. `raster_scale` keeps its placement the same.
struct StillFit {
  std::uint32_t width = kMaxStillSide, height = kMaxStillSide;
  friend auto operator<=>(const StillFit&, const StillFit&) = default;
};

struct ImageDimensions {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const ImageDimensions&, const ImageDimensions&) = default;
};

// The pixel size from the header alone, the decoder chosen by the extension alone
// (an SVG's by parsing it); only the file's first `kStillProbeHeadBytes` are read unless
// the header lies beyond them. `ImageTooLarge` when its RGBA form would pass 512 MiB,
// `ImageRead` with the reader's or decoder's text otherwise.
[[nodiscard]] std::expected<ImageDimensions, OverlayAssetError> probe_image_file(std::string_view path);

// A new, uncached bitmap of the file. SVG (by extension, any case) is rasterised at
// max(scale, 1); anything else is decoded by the decoder its first bytes name (else its
// extension's) and reduced into `fit` and 8,192 pixels on the longer side, with
// `raster_scale` below 1. `ImageTooLarge` for pictures past the 512 MiB limit. Decodes
// whose full-size pixels pass 64 MiB take turns across the process, so two threads
// never hold two such pictures at once.
[[nodiscard]] std::expected<OverlayBitmap, OverlayAssetError> load_still_bitmap(std::string_view path, float scale,
                                                                                StillFit fit = {});

// The same decoding from bytes in memory, for raster formats; `path` only names the
// image in errors and gives the extension the decoder falls back on.
[[nodiscard]] std::expected<OverlayBitmap, OverlayAssetError> decode_still_bytes(std::span<const std::uint8_t> bytes,
                                                                                 std::string_view path,
                                                                                 StillFit fit = {});

// The scale a still is made at: an SVG's `scale` (already a bucket) when above 1, else
// 1, since raster stills are decoded at one size whatever they are drawn at.
[[nodiscard]] float still_raster_scale(std::string_view path, float scale);

// The cached bitmap of a still: SVG at `scale` (already a bucket) when above 1, raster
// stills reduced into `fit`, cached under scale 1 and the box.
[[nodiscard]] std::expected<SharedBitmap, OverlayAssetError> still_bitmap(BitmapCache& cache, std::string_view path,
                                                                          float scale, StillFit fit = {});

}  // namespace quarn::assets
