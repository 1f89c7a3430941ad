// Which frames skip composition, and their NV12 bytes straight from the planes.
#include <cstring>

#include <quarn/render/compose/pass_through.hpp>
#include <quarn/render/fx/fx_pipelines.hpp>

namespace quarn::render {

namespace {

// Whether the layer's picture covers the frame exactly as it is.
bool shown_as_it_is(const core::Sequence& sequence, const VisibleLayer& layer, const PreparedPicture& picture,
                    std::uint8_t matrix) {
  if (!picture.frame || !layer.clip->media()) return false;
  const video::DecodedFrame& f = *picture.frame;
  const std::uint32_t w = sequence.target.resolution.width, h = sequence.target.resolution.height;
  if (f.width != w || f.height != h || w % 2 != 0 || h % 2 != 0) return false;
  if (f.full_range || f.matrix != matrix) return false;
  if (!active_raster_effects(layer.clip->effects, layer.clip_time).empty()) return false;
  // The placement the GPU would draw with, so that every transform, motion effect and
  // crop counts exactly as it does there.
  const RenderUniforms u = video_layer_uniforms(f, *layer.clip, w, h, layer.clip_time);
  const bool whole = u.quad_origin[0] == 0.0f && u.quad_origin[1] == 0.0f && u.quad_size[0] == 1.0f &&
                     u.quad_size[1] == 1.0f && u.crop_min[0] == 0.0f && u.crop_min[1] == 0.0f &&
                     u.crop_max[0] == 1.0f && u.crop_max[1] == 1.0f;
  return whole && u.opacity == 1.0f && u.rotation == 0.0f;
}

}  // namespace

const video::DecodedFrame* pass_through_picture(const core::Sequence& sequence, std::span<const VisibleLayer> layers,
                                                std::span<const PreparedPicture> pictures, std::uint8_t matrix,
                                                bool captions_shown) {
  if (captions_shown || layers.size() != 1) return nullptr;
  return pass_through_base(sequence, layers, pictures, matrix);
}

const video::DecodedFrame* pass_through_base(const core::Sequence& sequence, std::span<const VisibleLayer> layers,
                                             std::span<const PreparedPicture> pictures, std::uint8_t matrix) {
  // Layers come bottom first, and only the bottom one may be a picture.
  if (layers.empty() || pictures.size() != 1) return nullptr;
  for (const VisibleLayer& above : layers.subspan(1))
    if (above.clip->media()) return nullptr;
  if (!shown_as_it_is(sequence, layers[0], pictures[0], matrix)) return nullptr;
  return pictures[0].frame.get();
}

std::vector<std::uint8_t> nv12_from_planes(const video::DecodedFrame& f) {
  std::vector<std::uint8_t> out;
  nv12_from_planes(f, out);
  return out;
}

void nv12_from_planes(const video::DecodedFrame& f, std::vector<std::uint8_t>& out) {
  const std::size_t w = f.width, h = f.height;
  const std::size_t luma = w * h;
  out.resize(luma + luma / 2);
  for (std::size_t y = 0; y < h; ++y) std::memcpy(out.data() + y * w, f.y.data() + y * f.y_stride, w);
  const std::size_t cw = w / 2;
  for (std::size_t y = 0; y < h / 2; ++y) {
    const std::uint8_t* cb = f.u.data() + y * f.chroma_stride;
    const std::uint8_t* cr = f.v.data() + y * f.chroma_stride;
    std::uint8_t* row = out.data() + luma + y * w;
    for (std::size_t x = 0; x < cw; ++x) {
      row[2 * x] = cb[x];
      row[2 * x + 1] = cr[x];
    }
  }
}

}  // namespace quarn::render
