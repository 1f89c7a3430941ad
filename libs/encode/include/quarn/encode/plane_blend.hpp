#pragma once
// Overlays laid into a picture's own planes: a premultiplied RGBA patch blended over
// an NV12 image the way composition lays it over the picture, with the colour
// conversion the NV12 pass uses (`matrix` 0 BT.601, else BT.709; limited range). The
// blend is linear in R'G'B', and Y'CbCr is affine in it, so it is done on the planes
// without going through RGB: luma per pixel, chroma per 2 x 2 block from the block's
// mean colour and alpha. A byte whose pixels the patch leaves clear keeps its value.

#include <cstdint>
#include <span>

#include "quarn/render/compose/overlay_patches.hpp"

namespace quarn::encode {

// `nv12` holds width x height luma bytes, then height / 2 rows of interleaved Cb, Cr;
// width and height are even. The parts of the patch outside the picture are dropped.
void blend_patch_into_nv12(std::span<std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                           const render::OverlayPatch& patch, std::uint8_t matrix);

}  // namespace quarn::encode
