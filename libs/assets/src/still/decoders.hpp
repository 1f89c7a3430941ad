#pragma once
// The still decoders behind the loader and the probe: each reads bytes of one format
// already in memory, checks the header's size against the decode limit before it
// allocates, and gives the first image as straight RGBA.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quarn::assets::still {

// The decoders may allocate at most this for a picture.
inline constexpr std::uint64_t kMaxDecodeBytes = std::uint64_t{512} << 20;

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Tiff, Bmp, Ico, Unknown };

// Straight RGBA rows in `pixels`; stb_image's pictures instead stay in its own buffer
// with their own channels (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), so that a large
// one being reduced is never copied or widened at full size.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t channels = 4;
  std::unique_ptr<std::uint8_t, void (*)(void*)> foreign{nullptr, nullptr};

  [[nodiscard]] const std::uint8_t* data() const noexcept { return foreign ? foreign.get() : pixels.data(); }
};

// The image as plain RGBA in `pixels` (src/still/channels.cpp).
void widen_to_rgba(RgbaImage& image);
struct ImageSize {
  std::uint32_t width = 0, height = 0;
};
struct DecodeError {
  bool too_large = false;  // the header's size is past the limit; width and height are it
  std::uint32_t width = 0, height = 0;
  std::string detail;

  // Bytes that do not make a picture of the format, and why.
  [[nodiscard]] static DecodeError unreadable(std::string detail) { return {false, 0, 0, std::move(detail)}; }
  [[nodiscard]] std::string message() const;
};

using Bytes = std::span<const std::uint8_t>;

[[nodiscard]] ImageFormat format_from_magic(Bytes bytes) noexcept;
// Lower-cased extension: png, jpg/jpeg/jpe/jfif, gif, webp, tif/tiff, bmp/dib, ico/cur.
[[nodiscard]] ImageFormat format_from_extension(const std::filesystem::path& path) noexcept;
[[nodiscard]] bool over_decode_limit(std::uint64_t width, std::uint64_t height) noexcept;
[[nodiscard]] DecodeError too_large(std::uint32_t width, std::uint32_t height);
// "not a PNG file" and so on, for bytes that are not of the chosen format.
[[nodiscard]] std::string fmt_not(ImageFormat format);

// Each decoder refuses bytes of another format with its own text.
[[nodiscard]] std::expected<RgbaImage, DecodeError> decode(ImageFormat format, Bytes bytes);
[[nodiscard]] std::expected<ImageSize, DecodeError> read_header(ImageFormat format, Bytes bytes);

[[nodiscard]] std::expected<RgbaImage, DecodeError> decode_jpeg(Bytes bytes);
[[nodiscard]] std::expected<ImageSize, DecodeError> jpeg_header(Bytes bytes);
// PNG and GIF through stb_image.
[[nodiscard]] std::expected<RgbaImage, DecodeError> decode_stb(ImageFormat format, Bytes bytes);
[[nodiscard]] std::expected<ImageSize, DecodeError> stb_header(ImageFormat format, Bytes bytes);
// A PNG reduced to `width` x `height` (each at most its own) as it is inflated row by
// row, never held at its full size; none for what is left to stb_image: interlaced,
// palette or under 8 bits, a transparent colour, past the decode limit.
[[nodiscard]] std::optional<std::expected<RgbaImage, DecodeError>> decode_png_reduced(Bytes bytes, std::uint32_t width,
                                                                                      std::uint32_t height);
[[nodiscard]] std::expected<RgbaImage, DecodeError> decode_webp(Bytes bytes);
[[nodiscard]] std::expected<ImageSize, DecodeError> webp_header(Bytes bytes);
[[nodiscard]] std::expected<RgbaImage, DecodeError> decode_tiff(Bytes bytes);
[[nodiscard]] std::expected<ImageSize, DecodeError> tiff_header(Bytes bytes);
// Our own parsers: every offset and count is checked against the bytes first.
[[nodiscard]] std::expected<RgbaImage, DecodeError> decode_bmp(Bytes bytes);
[[nodiscard]] std::expected<ImageSize, DecodeError> bmp_header(Bytes bytes);
[[nodiscard]] std::expected<RgbaImage, DecodeError> decode_ico(Bytes bytes);
[[nodiscard]] std::expected<ImageSize, DecodeError> ico_header(Bytes bytes);

// A device-independent bitmap (BITMAPCOREHEADER or BITMAPINFOHEADER and its later
// forms) at `dib`, its pixels at `pixels` or, when none is given, after its palette.
// An icon's bitmap is twice its height with the AND mask in the lower half.
struct DibPlace {
  std::size_t dib = 0;
  std::optional<std::size_t> pixels;
  bool icon = false;
};
[[nodiscard]] std::expected<RgbaImage, DecodeError> decode_dib(Bytes bytes, DibPlace place);
[[nodiscard]] std::expected<ImageSize, DecodeError> dib_header(Bytes bytes, std::size_t dib, bool icon);

}  // namespace quarn::assets::still
