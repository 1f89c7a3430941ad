// PNG and GIF through Debian's stb_image; a GIF gives its first frame.
#include <climits>
#include <memory>

#include <stb/stb_image.h>

#include "still/decoders.hpp"

namespace quarn::assets::still {
namespace {

// stb_image finds the format itself; the caller's choice is held to by the magic.
std::expected<ImageSize, std::string> info(ImageFormat format, Bytes bytes) {
  if (format_from_magic(bytes) != format) return std::unexpected(fmt_not(format));
  if (bytes.size() > std::size_t(INT_MAX)) return std::unexpected(std::string("file too large"));
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp))
    return std::unexpected(std::string(stbi_failure_reason() ? stbi_failure_reason() : "unreadable header"));
  if (w <= 0 || h <= 0) return std::unexpected(std::string("image has no pixels"));
  return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace

std::expected<ImageSize, std::string> stb_header(ImageFormat format, Bytes bytes) { return info(format, bytes); }

std::expected<RgbaImage, DecodeError> decode_stb(ImageFormat format, Bytes bytes) {
  auto size = info(format, bytes);
  if (!size) return std::unexpected(DecodeError{false, 0, 0, size.error()});
  if (over_decode_limit(size->width, size->height)) return std::unexpected(too_large(size->width, size->height));
  int w = 0, h = 0, comp = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> data(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4), stbi_image_free);
  if (!data)
    return std::unexpected(DecodeError{false, 0, 0, stbi_failure_reason() ? stbi_failure_reason() : "corrupt image"});
  RgbaImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  out.pixels.assign(data.get(), data.get() + std::size_t(w) * std::size_t(h) * 4);
  return out;
}

}  // namespace quarn::assets::still
