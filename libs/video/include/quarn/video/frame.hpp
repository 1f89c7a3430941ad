#pragma once

// One decoded picture as the renderer draws it: three packed 8-bit planes in
// 4:2:0 geometry with range and colour-matrix flags. Immutable once built and
// shared by reference count between the decoders' recent queues, the frame
// cache and the renderer. It carries no time; times travel beside it.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quarn/video/plane.hpp"

struct AVFrame;

namespace quarn::video {

// Colour-matrix codes of `DecodedFrame::matrix`.
inline constexpr std::uint8_t matrix_bt601 = 0;
inline constexpr std::uint8_t matrix_bt709 = 1;
inline constexpr std::uint8_t matrix_bt2020 = 2;

struct DecodedFrame {
  Plane y;               // width bytes per row, height rows, no gaps
  Plane u;               // chroma_width bytes per row, chroma_height rows
  Plane v;               // same geometry as u
  std::uint64_t id = 0;  // unique in the process; the plane cache keys on it
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t y_stride = 0;       // = width
  std::uint32_t chroma_width = 0;   // = width - width / 2
  std::uint32_t chroma_stride = 0;  // = chroma_width
  std::uint32_t chroma_height = 0;  // = height - height / 2
  bool full_range = false;
  std::uint8_t matrix = matrix_bt601;

  // Converts a decoded software frame. 8-bit 4:2:0 planar frames keep the
  // decoder's reference-counted buffers when their rows have no gaps and are
  // copied as they are otherwise; other formats are converted to 8-bit 4:2:0 keeping range
  // and matrix. None when the frame cannot be represented.
  static std::optional<DecodedFrame> from_av_frame(const AVFrame& frame);
};

using SharedFrame = std::shared_ptr<const DecodedFrame>;

// Next value of the process-wide frame id counter (first value 1).
std::uint64_t next_frame_id() noexcept;

// Chroma plane size for a luma size: half rounded up.
constexpr std::uint32_t chroma_extent(std::uint32_t luma) noexcept { return luma - luma / 2; }

}  // namespace quarn::video
