#pragma once
// Frames an export can build from one picture's planes without the GPU: one opaque
// media clip, scaled and moved onto whole even pixels (unrotated, uncropped), with no
// raster effect but one blur, over black. The planes are resized to the rectangle the
// clip covers, blurred there as the effect layer drawn at that size would be, and laid
// into a black NV12 frame, so no pixel makes the round trip through RGB. Titles, art,
// stills and captions above it are blended in afterwards, as over a passed-through
// picture.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <quarn/core/document/sequence.hpp>
#include <quarn/render/compose/compose.hpp>
#include <quarn/video/frame.hpp>

namespace quarn::render {

struct PicturePlacement {
  // The rectangle the picture covers on the output, in luma pixels: even corners and
  // sides; it may reach past the frame's edges.
  std::int64_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  // The blur's standard deviations on the output's luma plane; 0 for none.
  float sigma_x = 0.0f, sigma_y = 0.0f;
  friend bool operator==(const PicturePlacement&, const PicturePlacement&) = default;
};

// The placement of the frame's bottom picture when every layer above it is a title,
// art or still and the picture can be built from its planes (see above), in the
// export's limited range and `matrix`; none otherwise. A picture that would pass
// through as it is gets a placement too, so the caller asks `pass_through_base` first.
[[nodiscard]] std::optional<PicturePlacement> placed_base(const core::Sequence& sequence,
                                                          std::span<const VisibleLayer> layers,
                                                          std::span<const PreparedPicture> pictures,
                                                          std::uint8_t matrix);

// The NV12 bytes of a `width` x `height` frame (both even): black, with the picture
// resized, blurred and laid in at its placement. Empty when the picture cannot be
// resized.
[[nodiscard]] std::vector<std::uint8_t> nv12_placed(const video::DecodedFrame& picture,
                                                    const PicturePlacement& placement, std::uint32_t width,
                                                    std::uint32_t height);

}  // namespace quarn::render
