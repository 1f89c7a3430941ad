// Title, art and still layers: preparing their picture, placing its quad, and the
// silhouettes of tints and drop shadows.
#include <algorithm>
#include <cmath>

#include "uniform_color.hpp"
#include <quarn/assets/art_catalogue.hpp>
#include <quarn/assets/still.hpp>
#include <quarn/render/compose/compose.hpp>
#include <quarn/render/compose/still_loader.hpp>

namespace quarn::render {
namespace {

// Prepares the picture of a title, art or still clip and works out the quads that show it.
// prepare_overlay yields a bitmap, a text run, a pending mark or an error; overlay_draws turns a
// bitmap into one or two quads, using overlay_placement for the transform and crop and adding
// motion effects itself; draw_overlay_layer submits them in order. Placement is in fractions of
// the frame, with bitmaps first brought back to their size at scale 1, so 600 pixels rasterised at
// 2 count as 300. The bounds functions share the anchoring but leave out transform, crop and
// motion.
std::uint32_t logical_extent(std::uint32_t pixels, float scale) {
  const double r = std::round(double(pixels) / double(scale));
  if (!(r >= 1.0)) return 1;
  return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

// The result is used as a divisor, so a zero, negative, infinite or NaN raster scale is read as 1.
float positive_finite_or_one(float v) { return std::isfinite(v) && v > 0.0f ? v : 1.0f; }

}  // namespace

// Reads the enum's value as a cell of a 3 by 3 grid, row by row: 5 is column 2, row 1, giving {1,
// 0.5}. The enum's order must keep to this. Values above 8 stay in the bottom row.
std::array<float, 2> anchor_factors(core::Anchor anchor) noexcept {
  const auto i = static_cast<std::uint8_t>(anchor);
  return {float(i % 3) * 0.5f, float(std::min<std::uint8_t>(i, 8) / 3) * 0.5f};
}

std::uint32_t overlay_raster_bucket(float s) noexcept { return static_cast<std::uint32_t>(assets::scale_bucket(s)); }

PreparedOverlay prepare_overlay(const core::Clip& overlay, const core::MediaBin& media_bin, TextRenderer& text,
                                float scale, assets::StillFit fit) {
  using K = OverlayAssetError::Kind;
  if (const auto* title = std::get_if<core::TitleContent>(&overlay.content)) {
    auto run = prepare_title_run(text, title->title);
    if (!run) return std::move(run.error());
    return PreparedText{std::move(*run), title->title};
  }
  if (const auto* art = std::get_if<core::ArtContent>(&overlay.content)) {
    auto bitmap = assets::art_bitmap(text.bitmaps(), art->art.id, scale);
    if (!bitmap) return std::move(bitmap.error());
    return PreparedBitmap{std::move(*bitmap), art->art.anchor, art->art.tint};
  }
  if (const auto* still = std::get_if<core::StillContent>(&overlay.content)) {
    const core::MediaItem* item = media_bin.get(still->still.source_id);
    if (item == nullptr) return OverlayAssetError{K::StillNotInMediaBin, still->still.source_id, {}};
    const float bucket = assets::scale_bucket(scale);
    // With a loader, an empty bitmap without an error means the still is not ready, and the caller
    // may ask again on a later frame. Without one the bitmap is fetched within this call, and the
    // result is a picture or an error, not PendingStill.
    if (StillLoader* loader = text.still_loader()) {
      const float raster = assets::still_raster_scale(item->file_path, bucket);
      auto bitmap = loader->get({item->file_path, assets::scale_milli(raster), fit});
      if (!bitmap) return std::move(bitmap.error());
      if (!*bitmap) return PendingStill{};
      return PreparedBitmap{std::move(*bitmap), still->still.anchor, std::nullopt};
    }
    auto bitmap = assets::still_bitmap(text.bitmaps(), item->file_path, bucket, fit);
    if (!bitmap) return std::move(bitmap.error());
    return PreparedBitmap{std::move(*bitmap), still->still.anchor, std::nullopt};
  }
  // Callers must sort out media clips first, as compose_frame does by testing clip.media().
  core::contract_violation("prepare_overlay is given a title, art or still clip");
}

OverlayUniforms overlay_placement(std::uint32_t bw, std::uint32_t bh, std::uint32_t width, std::uint32_t height,
                                  core::Anchor anchor, const core::Transform& tr, const core::Rect& crop) {
  const float w = float(std::max<std::uint32_t>(width, 1)), h = float(std::max<std::uint32_t>(height, 1));
  const auto [fx, fy] = anchor_factors(anchor);
  const float rx = float(bw) / w, ry = float(bh) / h;
  // At least 0 per axis; a NaN axis is taken as it is.
  const float kx = tr.scale[0] < 0.0f ? 0.0f : tr.scale[0], ky = tr.scale[1] < 0.0f ? 0.0f : tr.scale[1];
  // The anchor names the point of the unscaled picture that sits on the frame's centre, and the (1
  // - k) term makes scaling work about the picture's own centre. Centred, with rx 0.25 and kx 2,
  // this gives 0.5 - 0.125 - 0.125 = 0.25; the quad is then 0.5 wide and still centred.
  const float base_x = 0.5f - fx * rx + (1 - kx) * rx / 2 + tr.position[0];
  const float base_y = 0.5f - fy * ry + (1 - ky) * ry / 2 + tr.position[1];
  OverlayUniforms u;
  // The quad shrinks to the cropped part and moves with it, so what remains stays where it was: a
  // crop from 0.25 with width 0.5 turns a quad at 0.25 of size 0.5 into one at 0.375 of size 0.25.
  u.origin[0] = base_x + crop.x * rx * kx;
  u.origin[1] = base_y + crop.y * ry * ky;
  u.size[0] = crop.width * rx * kx;
  u.size[1] = crop.height * ry * ky;
  u.crop_min[0] = std::clamp(crop.x, 0.0f, 1.0f);
  u.crop_min[1] = std::clamp(crop.y, 0.0f, 1.0f);
  u.crop_max[0] = std::clamp(crop.x + crop.width, 0.0f, 1.0f);
  u.crop_max[1] = std::clamp(crop.y + crop.height, 0.0f, 1.0f);
  u.opacity = std::isnan(tr.opacity) ? 0.0f : std::clamp(tr.opacity, 0.0f, 1.0f);
  u.use_texture_color = 1;
  u.rotation = std::isfinite(tr.rotation) ? tr.rotation : 0.0f;
  u.target_aspect = w / h;
  return u;
}

std::vector<OverlayUniforms> overlay_draws(const OverlayBitmap& bitmap, core::Anchor anchor,
                                           std::span<const core::Effect> effects, const core::Transform& transform,
                                           core::Time clip_time, core::Time duration, std::uint32_t width,
                                           std::uint32_t height, std::optional<core::Rgba8> tint,
                                           const core::Rect& crop) {
  if (bitmap.width == 0 || bitmap.height == 0) return {};
  const core::MotionState motion = core::evaluate_motion_effects(effects, clip_time, duration);
  const float g = positive_finite_or_one(bitmap.raster_scale);
  OverlayUniforms u = overlay_placement(logical_extent(bitmap.width, g), logical_extent(bitmap.height, g), width,
                                        height, anchor, transform, crop);
  for (int a = 0; a < 2; ++a) {
    // Motion zooms about the centre of the cropped quad and then shifts it: origin 0.4 and size
    // 0.2 at zoom 1.5 become origin 0.35 and size 0.3.
    const float d = motion.scale[a] * u.size[a];
    u.origin[a] = u.origin[a] + u.size[a] / 2 - d / 2 + motion.offset[a];
    u.size[a] = d;
  }
  u.opacity *= motion.opacity;
  std::vector<OverlayUniforms> out;
  const auto silhouette = [](OverlayUniforms& s, core::Rgba8 c) {
    s.use_texture_color = 0;
    set_color(s.tint, c);
  };
  // The shadow goes into the list before the picture, because quads are drawn in list order and
  // the picture must cover it. It copies the quad after motion, so it moves, zooms and fades
  // along.
  if (u.opacity > 0.0f && motion.shadow) {
    OverlayUniforms s = u;
    s.origin[0] += motion.shadow->offset_x;
    s.origin[1] += motion.shadow->offset_y;
    s.opacity = u.opacity * motion.shadow->opacity;
    silhouette(s, motion.shadow->color);
    out.push_back(s);
  }
  // Done after the shadow's copy was taken. A tint keeps the picture's shape but replaces its
  // colours with a single one.
  if (tint) silhouette(u, *tint);
  out.push_back(u);
  return out;
}

bool draw_overlay_layer(FrameRenderer& renderer, const GpuContext& gpu, OverlayPipeline& overlays,
                        const OverlayBitmap& bitmap, core::Anchor anchor, std::span<const core::Effect> effects,
                        const core::Transform& transform, core::Time clip_time, core::Time duration,
                        std::uint32_t width, std::uint32_t height, bool first, std::optional<core::Rgba8> tint,
                        const core::Rect& crop) {
  // Returns before clearing, so the caller does not count this layer and the next one drawn still
  // clears the target.
  if (bitmap.width == 0 || bitmap.height == 0) return false;
  if (first) renderer.clear(gpu);
  for (const OverlayUniforms& u :
       overlay_draws(bitmap, anchor, effects, transform, clip_time, duration, width, height, tint, crop))
    overlays.draw(gpu, renderer, bitmap, u);
  // True even at opacity 0: the target may have been cleared by now, so the layer has to count as
  // drawn.
  return true;
}

std::optional<OverlayBounds> overlay_bounds_at(const core::Clip& overlay, const core::MediaBin& media_bin,
                                               TextRenderer& text, float scale, std::uint32_t width,
                                               std::uint32_t height) {
  // The composition's box, so that both ask for the same decode.
  const PreparedOverlay prepared = prepare_overlay(overlay, media_bin, text, scale, {width, height});
  float pw = 0, ph = 0;
  core::Anchor anchor = core::Anchor::Center;
  if (const auto* b = std::get_if<PreparedBitmap>(&prepared)) {
    const float g = positive_finite_or_one(b->bitmap->raster_scale);
    pw = float(logical_extent(b->bitmap->width, g));
    ph = float(logical_extent(b->bitmap->height, g));
    anchor = b->anchor;
  } else if (const auto* t = std::get_if<PreparedText>(&prepared)) {
    // A text run's size is used directly, with no raster scale to divide out.
    pw = t->run.width;
    ph = t->run.height;
    anchor = t->title.anchor;
  } else {
    // A pending still has no known size yet, so it has no bounds, just like a failed overlay.
    return std::nullopt;
  }
  return picture_bounds(pw, ph, anchor, width, height);
}

// A picture of 960 by 540 on a 1920 by 1080 frame has size {0.5, 0.5}; centred, its origin is
// {0.25, 0.25}.
OverlayBounds picture_bounds(float pw, float ph, core::Anchor anchor, std::uint32_t width,
                             std::uint32_t height) noexcept {
  const auto [fx, fy] = anchor_factors(anchor);
  const float rx = pw / float(std::max<std::uint32_t>(width, 1)), ry = ph / float(std::max<std::uint32_t>(height, 1));
  return OverlayBounds{{0.5f - fx * rx, 0.5f - fy * ry}, {rx, ry}};
}

}  // namespace quarn::render
