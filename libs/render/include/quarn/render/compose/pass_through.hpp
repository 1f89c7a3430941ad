#pragma once
// Frames an export can hand to the encoder without the GPU: one opaque media clip
// filling the frame at its own pixel size, with no effect, transform, crop, overlay or
// caption, in the export's range and matrix. Its decoded planes are the picture that
// composition would draw (without composition's round trip through 8-bit RGB), so
// they go out as they are, the chroma planes interleaved for NV12.

#include <cstdint>
#include <span>
#include <vector>

#include <quarn/core/document/sequence.hpp>
#include <quarn/render/compose/compose.hpp>
#include <quarn/video/frame.hpp>

namespace quarn::render {

// The one picture of the frame when it may pass through; null otherwise. `matrix` is
// the export's colour-matrix code and its range is limited; `captions_shown` says
// whether the caption layer draws on this frame.
[[nodiscard]] const video::DecodedFrame* pass_through_picture(const core::Sequence& sequence,
                                                              std::span<const VisibleLayer> layers,
                                                              std::span<const PreparedPicture> pictures,
                                                              std::uint8_t matrix, bool captions_shown);

// The bottom picture of the frame when it may pass through and every layer above it is
// a title, art or still (the caption layer may draw too): the frame is then that
// picture with only the overlays' pixels blended into it. Null otherwise.
[[nodiscard]] const video::DecodedFrame* pass_through_base(const core::Sequence& sequence,
                                                           std::span<const VisibleLayer> layers,
                                                           std::span<const PreparedPicture> pictures,
                                                           std::uint8_t matrix);

// The NV12 bytes of a picture with an even width and height: its luma rows, then its
// chroma rows with Cb and Cr interleaved (Cb first).
[[nodiscard]] std::vector<std::uint8_t> nv12_from_planes(const video::DecodedFrame& frame);
// The same into `out`, resized to fit; every byte is written, so a buffer used before
// needs no clearing.
void nv12_from_planes(const video::DecodedFrame& frame, std::vector<std::uint8_t>& out);

}  // namespace quarn::render
