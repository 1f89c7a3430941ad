// Resizing a decoded picture with libswscale, plane by plane in 4:2:0.
#include "quarn/video/frame_scale.hpp"

#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace quarn::video {
namespace {

struct ResizerDeleter {
  void operator()(SwsContext* c) const noexcept { sws_freeContext(c); }
};

// One resizer per thread, kept while the geometry stays the same: an export asks for
// the same sizes frame after frame.
thread_local std::unique_ptr<SwsContext, ResizerDeleter> t_resizer;

constexpr std::uint32_t kMaxSide = 8192;

bool planes_hold(const DecodedFrame& f) {
  const std::size_t chroma = std::size_t{f.chroma_stride} * f.chroma_height;
  return f.width > 0 && f.height > 0 && f.y.size() >= std::size_t{f.y_stride} * f.height && f.u.size() >= chroma &&
         f.v.size() >= chroma;
}

}  // namespace

std::optional<DecodedFrame> scaled_frame(const DecodedFrame& frame, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || !planes_hold(frame)) return std::nullopt;
  const bool shrinks = width <= frame.width && height <= frame.height;
  SwsContext* ctx = sws_getCachedContext(t_resizer.release(), int(frame.width), int(frame.height), AV_PIX_FMT_YUV420P,
                                         int(width), int(height), AV_PIX_FMT_YUV420P, shrinks ? SWS_AREA : SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
  t_resizer.reset(ctx);
  if (!ctx) return std::nullopt;

  DecodedFrame out;
  out.width = width;
  out.height = height;
  out.y_stride = width;
  out.chroma_width = chroma_extent(width);
  out.chroma_stride = out.chroma_width;
  out.chroma_height = chroma_extent(height);
  out.full_range = frame.full_range;
  out.matrix = frame.matrix;
  out.id = next_frame_id();
  // The resizer's vector stores may run a little past a row's end: the last row of a
  // plane writes into this slack, which is then cut off.
  constexpr std::size_t kSlack = 64;
  std::vector<std::uint8_t> y(std::size_t{width} * height + kSlack);
  std::vector<std::uint8_t> u(std::size_t{out.chroma_width} * out.chroma_height + kSlack);
  std::vector<std::uint8_t> v(u.size());
  const std::uint8_t* const src[4] = {frame.y.data(), frame.u.data(), frame.v.data(), nullptr};
  const int src_stride[4] = {int(frame.y_stride), int(frame.chroma_stride), int(frame.chroma_stride), 0};
  std::uint8_t* const dst[4] = {y.data(), u.data(), v.data(), nullptr};
  const int dst_stride[4] = {int(width), int(out.chroma_width), int(out.chroma_width), 0};
  if (sws_scale(ctx, src, src_stride, 0, int(frame.height), dst, dst_stride) != int(height)) return std::nullopt;
  y.resize(y.size() - kSlack);
  u.resize(u.size() - kSlack);
  v.resize(v.size() - kSlack);
  out.y = std::move(y);
  out.u = std::move(u);
  out.v = std::move(v);
  return out;
}

}  // namespace quarn::video
