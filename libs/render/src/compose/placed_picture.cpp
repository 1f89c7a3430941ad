// Which frames are one picture placed over black, and their NV12 bytes from its planes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <quarn/render/compose/placed_picture.hpp>
#include <quarn/render/compose/plane_blur.hpp>
#include <quarn/render/fx/fx_pipelines.hpp>
#include <quarn/video/frame_scale.hpp>

namespace quarn::render {
namespace {

// Limited-range black.
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kBlackChroma = 128;
// Sides past this many output frames go to the GPU, which draws only what shows.
constexpr double kMaxCover = 4.0;

// `v` output pixels when it lies on an even whole pixel (to float rounding), else none.
std::optional<std::int64_t> even_pixel(double v) {
  const double r = std::round(v / 2.0) * 2.0;
  if (!std::isfinite(v) || std::abs(v - r) > 1.0 / 64.0) return std::nullopt;
  return std::int64_t(r);
}

// The blur's standard deviation on the output, per axis, as the effect layer would
// blur: the layer is drawn at `fx_layer_size`, its sigma is half the radius scaled by
// the layer's height over 1080, and the layer is then stretched onto the rectangle.
std::optional<std::array<float, 2>> blur_sigmas(std::span<const core::Effect* const> effects, core::Time clip_time,
                                                const RenderUniforms& u, const video::DecodedFrame& f,
                                                std::uint32_t out_w, std::uint32_t out_h, std::uint32_t rect_w,
                                                std::uint32_t rect_h) {
  if (effects.empty()) return std::array<float, 2>{0.0f, 0.0f};
  if (effects.size() != 1 || effects[0]->kind != "blur") return std::nullopt;
  const auto layer = fx_layer_size(sanitized(u), f.width, f.height, out_w, out_h);
  const float radius = pack_effect_params(*effects[0], clip_time).p0[0];
  const float sigma = std::max(radius * float(layer[1]) / 1080.0f, 0.0f) * 0.5f;
  if (sigma < 0.1f) return std::array<float, 2>{0.0f, 0.0f};
  return std::array<float, 2>{sigma * float(rect_w) / float(layer[0]), sigma * float(rect_h) / float(layer[1])};
}

std::optional<PicturePlacement> placement_of(const core::Sequence& sequence, const VisibleLayer& layer,
                                             const PreparedPicture& picture, std::uint8_t matrix) {
  if (!picture.frame || !layer.clip->media()) return std::nullopt;
  const video::DecodedFrame& f = *picture.frame;
  const std::uint32_t w = sequence.target.resolution.width, h = sequence.target.resolution.height;
  if (w == 0 || h == 0 || w % 2 != 0 || h % 2 != 0 || f.width % 2 != 0 || f.height % 2 != 0) return std::nullopt;
  if (f.full_range || f.matrix != matrix) return std::nullopt;
  const RenderUniforms u = video_layer_uniforms(f, *layer.clip, w, h, layer.clip_time);
  const bool uncropped =
      u.crop_min[0] == 0.0f && u.crop_min[1] == 0.0f && u.crop_max[0] == 1.0f && u.crop_max[1] == 1.0f;
  if (!uncropped || u.opacity != 1.0f || u.rotation != 0.0f) return std::nullopt;
  const auto x = even_pixel(double(u.quad_origin[0]) * w), y = even_pixel(double(u.quad_origin[1]) * h);
  const auto rw = even_pixel(double(u.quad_size[0]) * w), rh = even_pixel(double(u.quad_size[1]) * h);
  if (!x || !y || !rw || !rh || *rw < 2 || *rh < 2 || *rw > kMaxCover * w || *rh > kMaxCover * h) return std::nullopt;
  const std::vector<const core::Effect*> effects = active_raster_effects(layer.clip->effects, layer.clip_time);
  const auto sigmas = blur_sigmas(effects, layer.clip_time, u, f, w, h, std::uint32_t(*rw), std::uint32_t(*rh));
  if (!sigmas) return std::nullopt;
  return PicturePlacement{*x, *y, std::uint32_t(*rw), std::uint32_t(*rh), (*sigmas)[0], (*sigmas)[1]};
}

// Copies the part of a `pw` x `ph` plane placed at (px, py) that falls inside a
// `w` x `h` plane with `step` bytes per sample (2 for NV12's interleaved chroma).
void lay_in(const std::uint8_t* src, std::int64_t px, std::int64_t py, std::size_t pw, std::size_t ph,
            std::uint8_t* dst, std::size_t w, std::size_t h, std::size_t step) {
  const std::int64_t x0 = std::max<std::int64_t>(px, 0), x1 = std::min<std::int64_t>(px + std::int64_t(pw), w);
  const std::int64_t y0 = std::max<std::int64_t>(py, 0), y1 = std::min<std::int64_t>(py + std::int64_t(ph), h);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* from = src + std::size_t(y - py) * pw + std::size_t(x0 - px);
    std::uint8_t* to = dst + std::size_t(y) * w * step + std::size_t(x0) * step;
    if (step == 1) {
      std::memcpy(to, from, std::size_t(std::max<std::int64_t>(x1 - x0, 0)));
    } else {
      for (std::int64_t x = x0; x < x1; ++x) to[std::size_t(x - x0) * step] = from[x - x0];
    }
  }
}

}  // namespace

std::optional<PicturePlacement> placed_base(const core::Sequence& sequence, std::span<const VisibleLayer> layers,
                                            std::span<const PreparedPicture> pictures, std::uint8_t matrix) {
  // Layers come bottom first, and only the bottom one may be a picture.
  if (layers.empty() || pictures.size() != 1) return std::nullopt;
  for (const VisibleLayer& above : layers.subspan(1))
    if (above.clip->media()) return std::nullopt;
  return placement_of(sequence, layers[0], pictures[0], matrix);
}

std::vector<std::uint8_t> nv12_placed(const video::DecodedFrame& picture, const PicturePlacement& placement,
                                      std::uint32_t width, std::uint32_t height) {
  const bool blurred = placement.sigma_x > 0.0f || placement.sigma_y > 0.0f;
  const bool resizes = picture.width != placement.width || picture.height != placement.height;
  // Chroma is blurred at the picture's own size, before the scale: blurred after a
  // shrink, the half-size planes' sharp colour edges keep the shrink's aliasing (V
  // 60 dB from blurring first, on colour bars). Luma is blurred at drawn size, where
  // the order costs far less (68 dB) and the work is a quarter.
  std::optional<video::DecodedFrame> source;
  if (blurred && resizes) {
    source = picture;
    const float sx = placement.sigma_x * float(picture.width) / float(placement.width);
    const float sy = placement.sigma_y * float(picture.height) / float(placement.height);
    for (video::Plane* c : {&source->u, &source->v})
      blur_plane({c->data(), c->size()}, source->chroma_width, source->chroma_height, sx / 2, sy / 2);
  }
  std::optional<video::DecodedFrame> resized;
  if (resizes) {
    resized = video::scaled_frame(source ? *source : picture, placement.width, placement.height);
    if (!resized) return {};
  } else {
    resized = picture;
  }
  video::DecodedFrame& p = *resized;
  if (blurred) {
    blur_plane({p.y.data(), p.y.size()}, p.width, p.height, placement.sigma_x, placement.sigma_y);
    if (!resizes)
      for (video::Plane* c : {&p.u, &p.v})
        blur_plane({c->data(), c->size()}, p.chroma_width, p.chroma_height, placement.sigma_x / 2,
                   placement.sigma_y / 2);
  }
  const std::size_t luma = std::size_t{width} * height;
  std::vector<std::uint8_t> out(luma + luma / 2, kBlackChroma);
  std::memset(out.data(), kBlackLuma, luma);
  lay_in(p.y.data(), placement.x, placement.y, p.width, p.height, out.data(), width, height, 1);
  for (std::size_t c = 0; c < 2; ++c)
    lay_in((c == 0 ? p.u : p.v).data(), placement.x / 2, placement.y / 2, p.chroma_width, p.chroma_height,
           out.data() + luma + c, width / 2, height / 2, 2);
  return out;
}

}  // namespace quarn::render
