// Which frames skip composition, and their NV12 bytes straight from the planes.
#include <cstring>

#include <quarn/render/compose/pass_through.hpp>
#include <quarn/render/fx/fx_pipelines.hpp>

namespace quarn::render {

const video::DecodedFrame* pass_through_picture(const core::Sequence& sequence, std::span<const VisibleLayer> layers,
                                                std::span<const PreparedPicture> pictures, std::uint8_t matrix,
                                                bool captions_shown) {
  if (captions_shown || layers.size() != 1 || pictures.size() != 1 || !pictures[0].frame) return nullptr;
  const VisibleLayer& layer = layers[0];
  if (!layer.clip->media()) return nullptr;
  const video::DecodedFrame& f = *pictures[0].frame;
  const std::uint32_t w = sequence.target.resolution.width, h = sequence.target.resolution.height;
  if (f.width != w || f.height != h || w % 2 != 0 || h % 2 != 0) return nullptr;
  if (f.full_range || f.matrix != matrix) return nullptr;
  if (!active_raster_effects(layer.clip->effects, layer.clip_time).empty()) return nullptr;
  // The placement the GPU would draw with, so that every transform, motion effect and
  // crop counts exactly as it does there.
  const RenderUniforms u = video_layer_uniforms(f, *layer.clip, w, h, layer.clip_time);
  const bool whole = u.quad_origin[0] == 0.0f && u.quad_origin[1] == 0.0f && u.quad_size[0] == 1.0f &&
                     u.quad_size[1] == 1.0f && u.crop_min[0] == 0.0f && u.crop_min[1] == 0.0f &&
                     u.crop_max[0] == 1.0f && u.crop_max[1] == 1.0f;
  if (!whole || u.opacity != 1.0f || u.rotation != 0.0f) return nullptr;
  return &f;
}

std::vector<std::uint8_t> nv12_from_planes(const video::DecodedFrame& f) {
  const std::size_t w = f.width, h = f.height;
  const std::size_t luma = w * h;
  std::vector<std::uint8_t> out(luma + luma / 2);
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
  return out;
}

}  // namespace quarn::render
