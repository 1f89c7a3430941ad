/*
 * Words asset errors for people and hands out bitmap keys. An error carries its kind and subject,
 * plus a detail or a size where the kind needs one, and message() builds the text from them on
 * demand. The file helpers turn a failed read into that detail text and into an ImageRead error.
 */
#include "quarn/assets/overlay_bitmap.hpp"

#include <atomic>

#include <fmt/core.h>

namespace quarn::assets {

std::string OverlayAssetError::message() const {
  switch (kind) {
    case Kind::FontRead: return fmt::format("could not read font {}: {}", subject, detail);
    case Kind::InvalidFont: return fmt::format("invalid font data in {}", subject);
    case Kind::PackagedFontMissing: return fmt::format("packaged font {} is not in this build", subject);
    case Kind::ImageRead: return fmt::format("could not read image {}: {}", subject, detail);
    case Kind::ArtRaster: return fmt::format("could not rasterize packaged art {}: {}", subject, detail);
    case Kind::PackagedArtMissing: return fmt::format("packaged art {} is not in this build", subject);
    case Kind::StillNotInMediaBin: return fmt::format("still {} is not in the media bin", subject);
    case Kind::AtlasFull: return "text exceeds glyph atlas capacity";
    case Kind::ImageTooLarge:
      return fmt::format("image {} is {}x{}, which is more than Quarn can decode. Scale it down and import it again.",
                         subject, width, height);
  }
  // Reached only if kind holds none of the values above.
  return {};
}

std::uint64_t next_bitmap_key() noexcept {
  // The step is atomic so that no two threads get the same key; no other memory depends on it, so
  // relaxed order is enough. Keys start at 1.
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string file_error_text(const platform::FileError& error, std::size_t cap) {
  if (error.step == platform::FileStep::not_regular) return "not a regular file";
  // The limit is shown in whole MiB, rounded down: 67108864 bytes read as 64 MiB.
  if (error.code.value() == EFBIG) return fmt::format("larger than {} MiB", cap >> 20);
  return error.code.message();
}

OverlayAssetError image_read_error(std::string_view path, const platform::FileError& error, std::size_t cap) {
  return {OverlayAssetError::Kind::ImageRead, std::string(path), file_error_text(error, cap)};
}

}  // namespace quarn::assets
