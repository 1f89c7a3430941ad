/*
 * Turns a decoder's AVFrame into the 8-bit 4:2:0 picture the rest of the program uses.
 * from_av_frame first settles range and matrix from the source frame, then packs plain 4:2:0
 * directly and sends other formats through libswscale before packing. Packing lends the frame's
 * own buffers when its rows have no gaps and otherwise copies plane by plane, preferably into
 * memory from the shared pool. Every step reports an unusable frame as an empty optional.
 */
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "quarn/video/frame.hpp"
#include "quarn/video/media_source.hpp"
#include "quarn/video/plane_pool.hpp"

namespace quarn::video {

namespace {

// Recognises the full-range YUVJ formats by name; a format unknown to FFmpeg has no name and
// counts as limited range.
bool is_jpeg_range_format(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  if (!name) return false;
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("YUVJ") != std::string::npos;
}

// An explicit tag beats the format: a yuvj420p frame tagged MPEG is limited range. Only untagged
// frames are judged by format name.
bool frame_full_range(const AVFrame& f) {
  if (f.color_range == AVCOL_RANGE_MPEG) return false;
  if (f.color_range == AVCOL_RANGE_JPEG) return true;
  return is_jpeg_range_format(f.format);
}

std::uint8_t frame_matrix(const AVFrame& f) {
  switch (f.colorspace) {
    case AVCOL_SPC_BT709: return matrix_bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return matrix_bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return matrix_bt2020;
    // Untagged or other colour spaces are guessed from the height: 720 rows and up give BT.709,
    // 576 rows give BT.601. BT.2020 is used only when tagged.
    default: return f.height >= 720 ? matrix_bt709 : matrix_bt601;
  }
}

int sws_colorspace(std::uint8_t matrix) {
  switch (matrix) {
    case matrix_bt709: return SWS_CS_ITU709;
    case matrix_bt2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
  }
}

struct SwsDeleter {
  void operator()(SwsContext* c) const noexcept { sws_freeContext(c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};

// One scaler per thread, reused while the source geometry stays the same.
thread_local std::unique_ptr<SwsContext, SwsDeleter> t_scaler;

// A reference-counted frame whose rows have no gaps lends its buffers: the
// planes keep one new reference to the frame, and the decoder, which never
// writes to a frame it has handed out, takes the buffers back when the last
// picture using them goes. A copy of 3 MB per 1080p frame was most of the
// decoding thread's own work.
bool borrow_planes(const AVFrame& f, DecodedFrame& out) {
  // Without buf[0] the frame is not reference-counted, so there is no buffer a new reference could
  // keep alive.
  if (!f.buf[0] || !f.data[0] || !f.data[1] || !f.data[2]) return false;
  // The line size must equal the row width exactly: a 1920 wide picture with lines of 1920 and 960
  // is lent, one padded to 1984 is copied. Negative line sizes of bottom-up pictures fail here
  // too.
  if (f.linesize[0] != static_cast<int>(out.width) || f.linesize[1] != static_cast<int>(out.chroma_width) ||
      f.linesize[2] != static_cast<int>(out.chroma_width))
    return false;
  // One clone serves all three planes through the shared_ptr; it adds references to the buffers
  // and copies no pixels.
  std::shared_ptr<const AVFrame> owner(av_frame_clone(&f), [](AVFrame* c) { av_frame_free(&c); });
  if (!owner) return false;
  // Widened before multiplying, so large pictures do not overflow 32 bits. 1920x1080 gives 2073600
  // luma bytes.
  const std::size_t luma = std::size_t{out.width} * out.height;
  const std::size_t chroma = std::size_t{out.chroma_width} * out.chroma_height;
  out.y = Plane::borrow(owner->data[0], luma, owner);
  out.u = Plane::borrow(owner->data[1], chroma, owner);
  out.v = Plane::borrow(owner->data[2], chroma, owner);
  return true;
}

// Expects three 8-bit 4:2:0 planes; both callers see to that. Range and matrix are passed in
// because a converted frame does not carry the source's tags.
std::optional<DecodedFrame> pack(const AVFrame& f, bool full_range, std::uint8_t matrix) {
  if (f.width <= 0 || f.height <= 0) return std::nullopt;
  DecodedFrame out;
  out.width = static_cast<std::uint32_t>(f.width);
  out.height = static_cast<std::uint32_t>(f.height);
  out.y_stride = out.width;
  out.chroma_width = chroma_extent(out.width);
  out.chroma_stride = out.chroma_width;
  out.chroma_height = chroma_extent(out.height);
  out.full_range = full_range;
  out.matrix = matrix;
  out.id = next_frame_id();
  // A refusal leaves the planes of `out` untouched, so the copies below start clean.
  if (borrow_planes(f, out)) return out;
  auto y = copy_plane(f, 0, out.width, out.height);
  auto u = copy_plane(f, 1, out.chroma_width, out.chroma_height);
  auto v = copy_plane(f, 2, out.chroma_width, out.chroma_height);
  if (!y || !u || !v) return std::nullopt;
  out.y = std::move(*y);
  out.u = std::move(*u);
  out.v = std::move(*v);
  return out;
}

// The two formats share one memory layout and differ only in range, which has been settled
// separately.
bool is_plain_420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// Everything else in software memory goes through libswscale to 8-bit 4:2:0;
// the range and matrix of the source stay as they were.
std::optional<DecodedFrame> convert(const AVFrame& f, bool full_range, std::uint8_t matrix) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
  // Hardware frames have no pixels in ordinary memory, and bitstream and palette formats are not
  // handled, so these are turned away before the scaler is set up.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) != 0)
    return std::nullopt;
  if (f.width <= 0 || f.height <= 0 || !sws_isSupportedInput(static_cast<AVPixelFormat>(f.format))) return std::nullopt;
  // The call takes over the old context and either returns it or frees it and makes another. Hence
  // release before and reset after; keeping the old pointer would free it twice.
  SwsContext* ctx = sws_getCachedContext(t_scaler.release(), f.width, f.height, static_cast<AVPixelFormat>(f.format),
                                         f.width, f.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  t_scaler.reset(ctx);
  if (!ctx) return std::nullopt;
  const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  // The same coefficients go in and out, so a YUV source keeps its matrix.
  const int* coeffs = sws_getCoefficients(sws_colorspace(matrix));
  // A YUV source keeps its own range; an RGB source is full range by nature and
  // lands in the range the frame says it has.
  const int src_range = rgb ? 1 : (full_range ? 1 : 0);
  // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
  // leaves the picture unadjusted. A refusal is tolerated for YUV but not for RGB, where the
  // matrix decides the resulting colours.
  if (sws_setColorspaceDetails(ctx, coeffs, src_range, coeffs, full_range ? 1 : 0, 0, 1 << 16, 1 << 16) < 0 && rgb)
    return std::nullopt;

  std::unique_ptr<AVFrame, FrameDeleter> dst(av_frame_alloc());
  if (!dst) return std::nullopt;
  dst->format = AV_PIX_FMT_YUV420P;
  dst->width = f.width;
  dst->height = f.height;
  // Gives reference-counted buffers, so pack may lend them and its clone keeps them alive after
  // `dst` is freed.
  if (av_frame_get_buffer(dst.get(), 0) < 0) return std::nullopt;
  const int rows = sws_scale(ctx, f.data, f.linesize, 0, f.height, dst->data, dst->linesize);
  if (rows != f.height) return std::nullopt;
  return pack(*dst, full_range, matrix);
}

}  // namespace

// Copies `rows` rows of `row_bytes` bytes each and drops the padding between them. Gives none when
// the plane is missing, runs bottom-up or is smaller than the area asked for.
std::optional<std::vector<std::uint8_t>> copy_plane(const AVFrame& frame, std::uint32_t plane, std::uint32_t row_bytes,
                                                    std::uint32_t rows) {
  if (plane >= AV_NUM_DATA_POINTERS || !frame.data[plane] || frame.linesize[plane] <= 0 || frame.height <= 0)
    return std::nullopt;
  const auto linesize = static_cast<std::uint32_t>(frame.linesize[plane]);
  auto plane_height = static_cast<std::uint32_t>(frame.height);
  if (plane == 1 || plane == 2) {
    if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format))) {
      // Chroma height rounds up: with a shift of 1, 1080 rows give 540 and 1081 give 541. With a
      // shift of 0 the plane has full height.
      const std::uint32_t div = 1u << desc->log2_chroma_h;
      plane_height = (plane_height + div - 1) / div;
    }
  }
  // Keeps the copy inside the source plane, since the loops below do no checks of their own.
  if (row_bytes > linesize || rows > plane_height) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(rows) * row_bytes;
  const std::uint8_t* src = frame.data[plane];
  // A reused buffer has exactly this size but old contents; both branches overwrite every byte.
  if (auto reused = PlanePool::shared().reuse(bytes)) {
    std::uint8_t* dst = reused->data();
    if (linesize == row_bytes) {
      std::memcpy(dst, src, bytes);
    } else {
      // Source and target advance differently: with lines of 1984 and rows of 1920, row 2 is read
      // at 3968 and written at 3840.
      for (std::uint32_t i = 0; i < rows; ++i)
        std::memcpy(dst + static_cast<std::size_t>(i) * row_bytes, src + static_cast<std::size_t>(i) * linesize,
                    row_bytes);
    }
    return reused;
  }
  std::vector<std::uint8_t> out;
  // Reserving the full size up front keeps the appends from reallocating.
  out.reserve(bytes);
  // Appending rather than resizing first writes every byte once.
  if (linesize == row_bytes) {
    out.insert(out.end(), src, src + bytes);
  } else {
    for (std::uint32_t i = 0; i < rows; ++i) {
      const std::uint8_t* row = src + static_cast<std::size_t>(i) * linesize;
      out.insert(out.end(), row, row + row_bytes);
    }
  }
  return out;
}

std::optional<DecodedFrame> DecodedFrame::from_av_frame(const AVFrame& frame) {
  const bool full_range = frame_full_range(frame);
  const std::uint8_t matrix = frame_matrix(frame);
  if (is_plain_420(frame.format)) return pack(frame, full_range, matrix);
  return convert(frame, full_range, matrix);
}

}  // namespace quarn::video
