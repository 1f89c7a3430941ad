#pragma once
// One decoded or rasterised picture, the process-wide bitmap keys, and the error of
// every asset operation (fonts, art, stills).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/platform/file_error.hpp>

namespace quarn::assets {

struct OverlayAssetError {
  enum class Kind {
    FontRead,
    InvalidFont,
    PackagedFontMissing,
    ImageRead,
    ArtRaster,
    PackagedArtMissing,
    StillNotInMediaBin,
    AtlasFull,
    ImageTooLarge
  };
  Kind kind = Kind::AtlasFull;
  std::string subject;  // the path, id or font reference the text names
  std::string detail;   // the underlying failure's text
  std::uint32_t width = 0, height = 0;

  [[nodiscard]] std::string message() const;
};

// Straight-alpha RGBA rows, top to bottom, width * 4 bytes each, no padding.
// `raster_scale` is bitmap pixels per logical pixel; `key` is unique in the process.
struct OverlayBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  float raster_scale = 1.0f;
  std::uint64_t key = 0;
};

// The next value of the one process-wide counter; the first is 1. Every bitmap made
// takes one, so a GPU texture keyed by it never names two pictures.
[[nodiscard]] std::uint64_t next_bitmap_key() noexcept;

// The text of a file read's failure without the path (the error text names it):
// "not a regular file", "larger than 64 MiB", or the system's words.
[[nodiscard]] std::string file_error_text(const platform::FileError& error, std::size_t cap);

// `ImageRead` for `path` whose message is the read failure's text.
[[nodiscard]] OverlayAssetError image_read_error(std::string_view path, const platform::FileError& error,
                                                 std::size_t cap);

}  // namespace quarn::assets
