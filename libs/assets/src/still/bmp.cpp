// BMP files and the bitmaps inside icons, parsed by us: every offset, count and row
// is checked against the bytes before it is read, and the size against the decode
// limit before anything is allocated. Uncompressed and bit-field forms at 1, 4, 8,
// 16, 24 and 32 bits; run-length and embedded JPEG/PNG forms are refused.
#include <bit>
#include <cstring>

#include <fmt/core.h>

#include "still/decoders.hpp"

namespace quarn::assets::still {
namespace {

constexpr std::uint32_t kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;

// Little-endian reads over the raw bytes. u16, u32 and i32 do not check the range themselves, so
// has() must have covered it first.
struct View {
  Bytes b;
  // Compares by subtraction, since at + n could wrap; testing at first keeps size - at from going
  // below zero.
  [[nodiscard]] bool has(std::uint64_t at, std::uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  [[nodiscard]] std::uint32_t u16(std::size_t at) const { return b[at] | (b[at + 1] << 8); }
  [[nodiscard]] std::uint32_t u32(std::size_t at) const {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
  }
  [[nodiscard]] std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
};

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the mask's value range after the shift

  static Channel of(std::uint32_t mask) {
    // No mask means no channel. Shifting by countr_zero(0), which is 32, would be undefined, and
    // get() skips its division for such a channel.
    if (mask == 0) return {};
    const int shift = std::countr_zero(mask);
    const std::uint32_t range = mask >> shift;
    return {mask, shift, range};
  }
  [[nodiscard]] std::uint8_t get(std::uint32_t px, std::uint8_t absent) const {
    if (mask == 0) return absent;
    const std::uint64_t v = (px & mask) >> shift;
    // Scales to 0..255 with rounding: a 5-bit 16 gives (16 * 255 + 15) / 31 = 132. The 64-bit type
    // holds the product even for a mask of all 32 bits.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Dib {
  std::size_t header = 0;               // its size in bytes
  std::uint32_t width = 0, height = 0;  // the picture's, an icon's mask excluded
  bool bottom_up = true;
  std::uint32_t bpp = 0, compression = kRgb;
  std::uint32_t colours = 0;  // palette entries
  std::size_t palette_at = 0, palette_entry = 4;
  Channel r, g, b, a;
  std::size_t masks_after_header = 0;
};

// Reads and checks the header and works out where the palette starts; whether the palette and
// pixels fit is left to the caller.
std::expected<Dib, DecodeError> read_dib(View v, std::size_t at, bool icon) {
  if (!v.has(at, 4)) return std::unexpected(DecodeError::unreadable("truncated bitmap header"));
  Dib d;
  d.header = v.u32(at);
  std::int64_t w = 0, h = 0;
  // The short header has 16-bit sizes, three-byte palette entries and no compression field, so
  // that stays kRgb.
  if (d.header == 12) {
    if (!v.has(at, 12)) return std::unexpected(DecodeError::unreadable("truncated bitmap header"));
    w = v.u16(at + 4);
    h = static_cast<std::int16_t>(v.u16(at + 6));
    d.bpp = v.u16(at + 10);
    d.palette_entry = 3;
  } else if (d.header >= 40 && d.header <= 4096) {
    if (!v.has(at, d.header)) return std::unexpected(DecodeError::unreadable("truncated bitmap header"));
    w = v.i32(at + 4);
    h = v.i32(at + 8);
    d.bpp = v.u16(at + 14);
    d.compression = v.u32(at + 16);
    d.colours = v.u32(at + 32);
  } else {
    return std::unexpected(DecodeError::unreadable(fmt::format("unsupported bitmap header of {} bytes", d.header)));
  }
  if (w <= 0 || h == 0) return std::unexpected(DecodeError::unreadable("bitmap has no pixels"));
  d.bottom_up = h > 0;
  // h is 64 bits wide, so even -2147483648 can be negated.
  if (h < 0) h = -h;
  // An icon's height counts its colour rows and its mask rows together: 64 stands for a 32-pixel
  // picture. A height of 1 becomes 0 and is refused next.
  if (icon) h /= 2;
  if (h == 0 || w > 0xffffffffll || h > 0xffffffffll)
    return std::unexpected(DecodeError::unreadable("bitmap has no pixels"));
  d.width = static_cast<std::uint32_t>(w);
  d.height = static_cast<std::uint32_t>(h);
  if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32)
    return std::unexpected(DecodeError::unreadable(fmt::format("unsupported bitmap depth of {} bits", d.bpp)));
  if (d.compression != kRgb &&
      !((d.compression == kBitfields || d.compression == kAlphaBitfields) && (d.bpp == 16 || d.bpp == 32)))
    return std::unexpected(DecodeError::unreadable(fmt::format("unsupported bitmap compression {}", d.compression)));

  if (d.compression == kRgb) {
    // Five bits a channel: 0x7c00 is bits 10 to 14, and the top bit is left out.
    if (d.bpp == 16) d.r = Channel::of(0x7c00), d.g = Channel::of(0x03e0), d.b = Channel::of(0x001f);
    if (d.bpp >= 24) d.r = Channel::of(0xff0000), d.g = Channel::of(0xff00), d.b = Channel::of(0xff);
    // The fourth byte of a plain 32-bit bitmap is reserved, except in icons.
    if (d.bpp == 32 && icon) d.a = Channel::of(0xff000000u);
  } else {
    // The masks follow a 40-byte header, or sit inside the longer ones.
    const std::size_t n = d.compression == kAlphaBitfields ? 4 : 3;
    std::size_t masks = at + 40;
    if (d.header == 40) {
      // After a 40-byte header the masks take 12 or 16 bytes of their own, which push the palette
      // further along by as much. In a longer header they are already counted, so the field stays
      // 0.
      d.masks_after_header = n * 4;
      if (!v.has(masks, n * 4)) return std::unexpected(DecodeError::unreadable("truncated bitmap masks"));
    } else if (d.header < 40 + n * 4) {
      return std::unexpected(DecodeError::unreadable("truncated bitmap masks"));
    }
    d.r = Channel::of(v.u32(masks)), d.g = Channel::of(v.u32(masks + 4)), d.b = Channel::of(v.u32(masks + 8));
    // Headers of 56 bytes or more hold a fourth mask even when the compression names three.
    if (n == 4 || d.header >= 56) d.a = Channel::of(v.u32(masks + 12));
  }
  if (d.bpp <= 8) {
    const std::uint32_t most = 1u << d.bpp;
    // Zero or too large a count means the full palette for the depth, 16 entries at 4 bits.
    if (d.colours == 0 || d.colours > most) d.colours = most;
  } else {
    d.colours = 0;
  }
  d.palette_at = at + d.header + d.masks_after_header;
  return d;
}

// Rows are padded to four bytes: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32 * 4 = 12
// bytes.
std::uint64_t row_bytes(std::uint64_t width, std::uint32_t bpp) { return (width * bpp + 31) / 32 * 4; }

}  // namespace

// Gives the size without looking at the palette, the pixels or the decode limit.
std::expected<ImageSize, DecodeError> dib_header(Bytes bytes, std::size_t dib, bool icon) {
  auto d = read_dib(View{bytes}, dib, icon);
  if (!d) return std::unexpected(d.error());
  return ImageSize{d->width, d->height};
}

std::expected<RgbaImage, DecodeError> decode_dib(Bytes bytes, DibPlace place) {
  const View v{bytes};
  const auto fail = [](std::string text) { return std::unexpected(DecodeError::unreadable(std::move(text))); };
  auto parsed = read_dib(v, place.dib, place.icon);
  if (!parsed) return std::unexpected(parsed.error());
  const Dib& d = *parsed;
  if (over_decode_limit(d.width, d.height)) return std::unexpected(too_large(d.width, d.height));

  const std::uint64_t palette_bytes = std::uint64_t(d.colours) * d.palette_entry;
  if (!v.has(d.palette_at, palette_bytes)) return fail("truncated bitmap palette");
  // A BMP file states where its pixels start; without such an offset they follow the palette
  // directly.
  const std::uint64_t pixels_at = place.pixels.value_or(d.palette_at + palette_bytes);
  const std::uint64_t stride = row_bytes(d.width, d.bpp);
  if (!v.has(pixels_at, stride * d.height)) return fail("truncated bitmap pixels");
  // An icon's AND mask: one bit a pixel, set where the icon is transparent.
  const std::uint64_t mask_at = pixels_at + stride * d.height, mask_stride = row_bytes(d.width, 1);
  // An icon whose mask is missing or cut short is still decoded, just without it; at 32 bits the
  // alpha channel does the job.
  const bool has_mask = place.icon && d.bpp < 32 && v.has(mask_at, mask_stride * d.height);

  RgbaImage out{d.width, d.height, std::vector<std::uint8_t>(std::size_t(d.width) * d.height * 4)};
  for (std::uint32_t y = 0; y < d.height; ++y) {
    // Output runs top down: with three bottom-up rows, y = 0 reads file row 2.
    const std::uint32_t file_row = d.bottom_up ? d.height - 1 - y : y;
    const std::uint8_t* row = bytes.data() + pixels_at + stride * file_row;
    std::uint8_t* o = out.pixels.data() + std::size_t(y) * d.width * 4;
    for (std::uint32_t x = 0; x < d.width; ++x, o += 4) {
      if (d.bpp <= 8) {
        const std::uint64_t bit = std::uint64_t(x) * d.bpp;
        // The leftmost pixel sits in the high bits: at 4 bits, x = 2 starts at bit 8, so it is
        // byte 1 shifted by 4.
        const std::uint32_t shift = 8 - d.bpp - (bit % 8);
        const std::uint32_t index = (row[bit / 8] >> shift) & ((1u << d.bpp) - 1);
        // A short palette may not cover the index; such a pixel turns black instead of reading
        // past the palette.
        if (index < d.colours) {
          const std::uint8_t* c = bytes.data() + d.palette_at + std::size_t(index) * d.palette_entry;
          // Palette entries are stored blue, green, red.
          o[0] = c[2], o[1] = c[1], o[2] = c[0];
        } else {
          o[0] = o[1] = o[2] = 0;
        }
        o[3] = 255;
      } else {
        const std::uint8_t* p = row + std::size_t(x) * (d.bpp / 8);
        std::uint32_t px = p[0] | (p[1] << 8);
        if (d.bpp >= 24) px |= std::uint32_t(p[2]) << 16;
        if (d.bpp == 32) px |= std::uint32_t(p[3]) << 24;
        // A missing colour mask gives 0, a missing alpha mask 255, which is opaque.
        o[0] = d.r.get(px, 0), o[1] = d.g.get(px, 0), o[2] = d.b.get(px, 0), o[3] = d.a.get(px, 255);
      }
      if (has_mask) {
        const std::uint8_t* m = bytes.data() + mask_at + mask_stride * file_row;
        // A set bit clears the colour too. For x = 9 this tests bit 6 of byte 1.
        if ((m[x / 8] >> (7 - x % 8)) & 1) o[0] = o[1] = o[2] = o[3] = 0;
      }
    }
  }
  // Many writers leave the alpha of a 32-bit bitmap at zero: such a picture is opaque.
  if (d.a.mask != 0) {
    bool any = false;
    // One alpha above zero is enough to keep them all as stored.
    for (std::size_t i = 3; i < out.pixels.size() && !any; i += 4) any = out.pixels[i] != 0;
    if (!any)
      for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  }
  return out;
}

std::expected<ImageSize, DecodeError> bmp_header(Bytes bytes) {
  if (format_from_magic(bytes) != ImageFormat::Bmp)
    return std::unexpected(DecodeError::unreadable(fmt_not(ImageFormat::Bmp)));
  // The bitmap header follows the 14-byte file header.
  return dib_header(bytes, 14, false);
}

std::expected<RgbaImage, DecodeError> decode_bmp(Bytes bytes) {
  // The length test covers the read at offset 10, which needs bytes 10 to 13.
  if (format_from_magic(bytes) != ImageFormat::Bmp || bytes.size() < 14)
    return std::unexpected(DecodeError::unreadable(fmt_not(ImageFormat::Bmp)));
  const std::size_t pixels = View{bytes}.u32(10);
  return decode_dib(bytes, DibPlace{14, pixels, false});
}

}  // namespace quarn::assets::still
