// Icons and cursors, parsed by us: the first image of the directory, a PNG or a
// device-independent bitmap with its AND mask. Offsets and sizes are checked first.
#include "still/decoders.hpp"

namespace quarn::assets::still {
namespace {

// `data` is a view into the caller's bytes and is valid only as long as they are.
struct Entry {
  Bytes data;
  bool png = false;
};

std::expected<Entry, DecodeError> first_entry(Bytes b) {
  // The magic covers four bytes; the image count read below needs bytes 4 and 5 as well.
  if (format_from_magic(b) != ImageFormat::Ico || b.size() < 6)
    return std::unexpected(DecodeError::unreadable(fmt_not(ImageFormat::Ico)));
  const auto u16 = [&](std::size_t at) { return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8); };
  const auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  if (u16(4) == 0) return std::unexpected(DecodeError::unreadable("icon holds no image"));
  if (b.size() < 6 + 16) return std::unexpected(DecodeError::unreadable("truncated icon directory"));
  // The first directory entry starts at byte 6, after the file header, with its size at 8 and its
  // offset at 12 within it.
  const std::uint64_t size = u32(6 + 8), offset = u32(6 + 12);
  // Subtracting avoids a sum, and the offset test comes first so that the difference cannot wrap:
  // in 100 bytes, offset 90 with size 20 fails as 20 > 10.
  if (offset > b.size() || size > b.size() - offset || size == 0)
    return std::unexpected(DecodeError::unreadable("icon image lies outside the file"));
  Entry e{b.subspan(offset, size)};
  e.png = format_from_magic(e.data) == ImageFormat::Png;
  return e;
}

}  // namespace

std::expected<ImageSize, DecodeError> ico_header(Bytes bytes) {
  auto e = first_entry(bytes);
  if (!e) return std::unexpected(e.error());
  if (e->png) return stb_header(ImageFormat::Png, e->data);
  return dib_header(e->data, 0, true);
}

std::expected<RgbaImage, DecodeError> decode_ico(Bytes bytes) {
  auto e = first_entry(bytes);
  if (!e) return std::unexpected(e.error());
  if (e->png) return decode_stb(ImageFormat::Png, e->data);
  return decode_dib(e->data, DibPlace{0, std::nullopt, true});
}

}  // namespace quarn::assets::still
