// WebP through libwebp; an animation gives its first frame composed on its canvas.
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "still/decoders.hpp"

namespace quarn::assets::still {
namespace {

// Both sides are above zero in what this returns, so the callers' casts to unsigned lose nothing.
std::expected<WebPBitstreamFeatures, DecodeError> features(Bytes bytes) {
  if (format_from_magic(bytes) != ImageFormat::Webp)
    return std::unexpected(DecodeError::unreadable(fmt_not(ImageFormat::Webp)));
  WebPBitstreamFeatures f{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK || f.width <= 0 || f.height <= 0)
    return std::unexpected(DecodeError::unreadable("corrupt WebP header"));
  return f;
}

struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const noexcept { WebPAnimDecoderDelete(d); }
};

}  // namespace

std::expected<ImageSize, DecodeError> webp_header(Bytes bytes) {
  auto f = features(bytes);
  if (!f) return std::unexpected(f.error());
  return ImageSize{static_cast<std::uint32_t>(f->width), static_cast<std::uint32_t>(f->height)};
}

std::expected<RgbaImage, DecodeError> decode_webp(Bytes bytes) {
  auto f = features(bytes);
  if (!f) return std::unexpected(f.error());
  const auto w = static_cast<std::uint32_t>(f->width), h = static_cast<std::uint32_t>(f->height);
  if (over_decode_limit(w, h)) return std::unexpected(too_large(w, h));
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  if (!f->has_animation) {
    // The stride fits an int: the limit holds w * h * 4 to 512 MiB and h is at least 1.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(), int(w) * 4))
      return std::unexpected(DecodeError::unreadable("corrupt WebP image"));
    return out;
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return std::unexpected(DecodeError::unreadable("WebP decoder unavailable"));
  // MODE_RGBA is the straight-alpha mode; MODE_rgbA would give premultiplied colours, which
  // `RgbaImage` does not hold.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  // Only a view: the decoder reads from the caller's bytes, which must outlive it.
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> dec(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info{};
  // The canvas must match the header's size, because the copy below takes `out.pixels.size()`
  // bytes from a frame that is as large as the canvas.
  if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info) || info.canvas_width != w || info.canvas_height != h)
    return std::unexpected(DecodeError::unreadable("corrupt WebP animation"));
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || frame == nullptr)
    return std::unexpected(DecodeError::unreadable("corrupt WebP animation frame"));
  // The frame belongs to the decoder and goes with it on return, so the pixels are copied out.
  std::memcpy(out.pixels.data(), frame, out.pixels.size());
  return out;
}

}  // namespace quarn::assets::still
