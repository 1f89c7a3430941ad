// TIFF through libtiff, from memory; the first directory only. libtiff's messages go
// to the caller's text instead of standard error, and its allocations are capped.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "quarn/assets/straight_alpha.hpp"
#include "still/decoders.hpp"

namespace quarn::assets::still {
namespace {

struct Source {
  Bytes bytes;
  std::uint64_t at = 0;
  std::string error;
};

tsize_t read_proc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* s = static_cast<Source*>(h);
  if (size <= 0 || s->at >= s->bytes.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size), s->bytes.size() - s->at);
  std::memcpy(buf, s->bytes.data() + s->at, n);
  s->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t write_proc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  if (whence == SEEK_END) base = s->bytes.size();
  // Offsets past the end are allowed, as for a file; reads there give nothing.
  s->at = base + off;
  return s->at;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
int map_proc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    s->error = text;
  }
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffDeleter {
  void operator()(TIFF* t) const noexcept { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffDeleter>;

Tiff open(Source& s) {
  if (format_from_magic(s.bytes) != ImageFormat::Tiff) {
    s.error = fmt_not(ImageFormat::Tiff);
    return nullptr;
  }
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodeBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &s);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &s);
  // "m": never map, the bytes are already in memory.
  Tiff t(TIFFClientOpenExt("image", "rm", &s, read_proc, write_proc, seek_proc, close_proc, size_proc, map_proc,
                           unmap_proc, options));
  TIFFOpenOptionsFree(options);
  if (!t && s.error.empty()) s.error = "corrupt TIFF file";
  return t;
}

std::expected<ImageSize, DecodeError> size_of(TIFF* t, Source& s) {
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
    return std::unexpected(DecodeError::unreadable(s.error.empty() ? std::string("TIFF image has no size") : s.error));
  return ImageSize{w, h};
}

}  // namespace

std::expected<ImageSize, DecodeError> tiff_header(Bytes bytes) {
  Source s{bytes, 0, {}};
  Tiff t = open(s);
  if (!t) return std::unexpected(DecodeError::unreadable(s.error));
  return size_of(t.get(), s);
}

std::expected<RgbaImage, DecodeError> decode_tiff(Bytes bytes) {
  Source s{bytes, 0, {}};
  Tiff t = open(s);
  if (!t) return std::unexpected(DecodeError::unreadable(s.error));
  auto size = size_of(t.get(), s);
  if (!size) return std::unexpected(size.error());
  if (over_decode_limit(size->width, size->height)) return std::unexpected(too_large(size->width, size->height));
  RgbaImage out{size->width, size->height, std::vector<std::uint8_t>(std::size_t(size->width) * size->height * 4)};
  // Packed ABGR words are R, G, B, A bytes in memory on this little-endian machine.
  if (!TIFFReadRGBAImageOriented(t.get(), size->width, size->height,
                                 reinterpret_cast<std::uint32_t*>(out.pixels.data()), ORIENTATION_TOPLEFT, 0))
    return std::unexpected(DecodeError::unreadable(s.error.empty() ? "corrupt TIFF image" : s.error));
  // libtiff hands out associated (premultiplied) alpha whatever the file held.
  unpremultiply_rgba(out.pixels);
  return out;
}

}  // namespace quarn::assets::still
