// JPEG through libjpeg-turbo. Debian builds stb_image with its assertions on, and its
// JPEG decoder asserts on malformed Huffman codes, which would end the program on a
// hostile file; libjpeg reports those as errors instead.
//
// libjpeg reports an error by a long jump back into `decode`: everything that jump
// passes over lives in one heap record made before the jump point, so no automatic
// object is changed between the two.
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "still/decoders.hpp"

namespace quarn::assets::still {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager error{};
  bool created = false;
  RgbaImage image;
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->text);
  std::longjmp(e->jump, 1);
}
void on_message(j_common_ptr, int) {}

enum class Step { Header, Pixels };

// Reads the header, and with `Step::Pixels` the whole first image as RGBA.
std::expected<ImageSize, DecodeError> run(Decoder& d, Bytes bytes, Step step) {
  d.info.err = jpeg_std_error(&d.error.pub);
  d.error.pub.error_exit = on_error;
  d.error.pub.emit_message = on_message;
  if (setjmp(d.error.jump)) return std::unexpected(DecodeError::unreadable(d.error.text));
  jpeg_create_decompress(&d.info);
  d.created = true;
  d.info.mem->max_memory_to_use = static_cast<long>(kMaxDecodeBytes);
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.info, TRUE);
  const ImageSize size{d.info.image_width, d.info.image_height};
  if (size.width == 0 || size.height == 0) return std::unexpected(DecodeError::unreadable("image has no pixels"));
  if (step == Step::Header) return size;
  if (over_decode_limit(size.width, size.height)) return std::unexpected(too_large(size.width, size.height));
  if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
    return std::unexpected(DecodeError::unreadable("CMYK JPEG images are not supported"));
  d.info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d.info);
  d.image.width = d.info.output_width;
  d.image.height = d.info.output_height;
  d.image.pixels.resize(std::size_t(d.image.width) * d.image.height * 4);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = d.image.pixels.data() + std::size_t(d.info.output_scanline) * d.image.width * 4;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return size;
}

}  // namespace

std::expected<ImageSize, DecodeError> jpeg_header(Bytes bytes) {
  if (format_from_magic(bytes) != ImageFormat::Jpeg)
    return std::unexpected(DecodeError::unreadable(fmt_not(ImageFormat::Jpeg)));
  auto d = std::make_unique<Decoder>();
  auto size = run(*d, bytes, Step::Header);
  if (!size) return std::unexpected(size.error());
  return *size;
}

std::expected<RgbaImage, DecodeError> decode_jpeg(Bytes bytes) {
  if (format_from_magic(bytes) != ImageFormat::Jpeg)
    return std::unexpected(DecodeError::unreadable(fmt_not(ImageFormat::Jpeg)));
  auto d = std::make_unique<Decoder>();
  auto size = run(*d, bytes, Step::Pixels);
  if (!size) return std::unexpected(size.error());
  return std::move(d->image);
}

}  // namespace quarn::assets::still
