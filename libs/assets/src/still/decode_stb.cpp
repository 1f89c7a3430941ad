// PNG and GIF through Debian's stb_image; a GIF gives its first frame.
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include <stb/stb_image.h>

#include "still/decoders.hpp"

namespace quarn::assets::still {
namespace {

std::uint32_t big_endian(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The size a PNG's first chunk states. stb_image refuses a picture past its own limit
// with no size (and then says "unknown image type"), so ours is read first.
std::optional<ImageSize> png_stated_size(Bytes bytes) {
  if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  return ImageSize{big_endian(bytes, 16), big_endian(bytes, 20)};
}

// stb_image finds the format itself; the caller's choice is held to by the magic.
std::expected<ImageSize, DecodeError> info(ImageFormat format, Bytes bytes) {
  if (format_from_magic(bytes) != format) return std::unexpected(DecodeError::unreadable(fmt_not(format)));
  if (bytes.size() > std::size_t(INT_MAX)) return std::unexpected(DecodeError::unreadable("file too large"));
  if (format == ImageFormat::Png) {
    // A size past the decode limit is the answer; the caller refuses it with its size.
    if (auto stated = png_stated_size(bytes);
        stated && stated->width != 0 && stated->height != 0 && over_decode_limit(stated->width, stated->height))
      return *stated;
  }
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp))
    return std::unexpected(
        DecodeError::unreadable(stbi_failure_reason() ? stbi_failure_reason() : "unreadable header"));
  if (w <= 0 || h <= 0) return std::unexpected(DecodeError::unreadable("image has no pixels"));
  return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace

std::expected<ImageSize, DecodeError> stb_header(ImageFormat format, Bytes bytes) { return info(format, bytes); }

std::expected<RgbaImage, DecodeError> decode_stb(ImageFormat format, Bytes bytes) {
  auto size = info(format, bytes);
  if (!size) return std::unexpected(size.error());
  if (over_decode_limit(size->width, size->height)) return std::unexpected(too_large(size->width, size->height));
  int w = 0, h = 0, comp = 0;
  // Its own channels: asking for four would hold both forms at once for a moment.
  std::unique_ptr<std::uint8_t, void (*)(void*)> data(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 0), stbi_image_free);
  if (!data)
    return std::unexpected(DecodeError::unreadable(stbi_failure_reason() ? stbi_failure_reason() : "corrupt image"));
  if (comp < 1 || comp > 4) return std::unexpected(DecodeError::unreadable("unsupported channel count"));
  RgbaImage out{static_cast<std::uint32_t>(w),
                static_cast<std::uint32_t>(h),
                {},
                static_cast<std::uint8_t>(comp),
                std::move(data)};
  return out;
}

}  // namespace quarn::assets::still
