/*
 * Tells a picture's format from its first bytes or its file name, and passes work on to the
 * decoder for a given format. The dispatch goes by the caller's format alone and does not look at
 * the bytes. The decode limit and the wording of refusals are kept here for the decoders to share.
 */
#include <cstring>

#include <fmt/core.h>

#include "still/decoders.hpp"
#include <quarn/platform/ascii.hpp>

namespace quarn::assets::still {
namespace {

bool starts(Bytes b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

ImageFormat format_from_magic(Bytes b) noexcept {
  using namespace std::string_view_literals;
  if (starts(b, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (starts(b, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
  if (starts(b, "GIF87a"sv) || starts(b, "GIF89a"sv)) return ImageFormat::Gif;
  // Bytes 4 to 7 hold the RIFF size and are skipped; "RIFF" alone would also match other
  // containers, such as WAV.
  if (b.size() >= 12 && starts(b, "RIFF"sv) && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return ImageFormat::Webp;
  // The `sv` suffix counts zero bytes: "MM\0*"sv has four characters, where a view of a plain C
  // string would end after two.
  if (starts(b, "II*\0"sv) || starts(b, "MM\0*"sv)) return ImageFormat::Tiff;
  if (starts(b, "BM"sv)) return ImageFormat::Bmp;
  if (starts(b, "\0\0\1\0"sv) || starts(b, "\0\0\2\0"sv)) return ImageFormat::Ico;
  return ImageFormat::Unknown;
}

ImageFormat format_from_extension(const std::filesystem::path& path) noexcept {
  // `extension()` keeps the dot, so "a.PNG" gives ".png"; a name without an extension ends as
  // Unknown.
  const std::string ext = platform::ascii_lower(path.extension().string());
  if (ext == ".png") return ImageFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return ImageFormat::Jpeg;
  if (ext == ".gif") return ImageFormat::Gif;
  if (ext == ".webp") return ImageFormat::Webp;
  if (ext == ".tif" || ext == ".tiff") return ImageFormat::Tiff;
  if (ext == ".bmp" || ext == ".dib") return ImageFormat::Bmp;
  if (ext == ".ico" || ext == ".cur") return ImageFormat::Ico;
  return ImageFormat::Unknown;
}

// A picture exactly at the limit passes: 16384 x 8192 x 4 is 512 MiB, and one more row is refused.
bool over_decode_limit(std::uint64_t width, std::uint64_t height) noexcept {
  // Both sides fit 32 bits, so the product cannot wrap.
  return width * height * 4 > kMaxDecodeBytes;
}

// The names are indexed by the enum's value, so their order must follow `ImageFormat`.
std::string fmt_not(ImageFormat format) {
  static constexpr const char* kNames[] = {"PNG", "JPEG", "GIF", "WebP", "TIFF", "BMP", "ICO", "known image"};
  return fmt::format("not a {} file", kNames[static_cast<std::size_t>(format)]);
}

DecodeError too_large(std::uint32_t width, std::uint32_t height) { return DecodeError{true, width, height, {}}; }

std::string DecodeError::message() const {
  if (too_large) return fmt::format("a {}x{} picture is past the decode limit", width, height);
  return detail;
}

std::expected<RgbaImage, DecodeError> decode(ImageFormat format, Bytes bytes) {
  switch (format) {
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::Png:
    case ImageFormat::Gif: return decode_stb(format, bytes);
    case ImageFormat::Webp: return decode_webp(bytes);
    case ImageFormat::Tiff: return decode_tiff(bytes);
    case ImageFormat::Bmp: return decode_bmp(bytes);
    case ImageFormat::Ico: return decode_ico(bytes);
    case ImageFormat::Unknown: break;
  }
  return std::unexpected(DecodeError::unreadable("unsupported image format"));
}

// Has to route each format as `decode` does, or the size would come from a different reader than
// the pixels.
std::expected<ImageSize, DecodeError> read_header(ImageFormat format, Bytes bytes) {
  switch (format) {
    case ImageFormat::Jpeg: return jpeg_header(bytes);
    case ImageFormat::Png:
    case ImageFormat::Gif: return stb_header(format, bytes);
    case ImageFormat::Webp: return webp_header(bytes);
    case ImageFormat::Tiff: return tiff_header(bytes);
    case ImageFormat::Bmp: return bmp_header(bytes);
    case ImageFormat::Ico: return ico_header(bytes);
    case ImageFormat::Unknown: break;
  }
  return std::unexpected(DecodeError::unreadable("unsupported image format"));
}

}  // namespace quarn::assets::still
