#pragma once
// Frame composition: the visible layers of a sequence at a time, drawn bottom layer
// first onto a renderer, and what the drawing did. The preview takes pictures from
// the asynchronous frame source, an export decodes each one exactly.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <quarn/assets/still.hpp>
#include <quarn/core/document/media.hpp>
#include <quarn/core/document/sequence.hpp>
#include <quarn/render/captions/caption_layer.hpp>
#include <quarn/render/compose/overlay.hpp>
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/overlay/overlay_pipeline.hpp>
#include <quarn/render/text/text_renderer.hpp>
#include <quarn/render/text/title_layer.hpp>
#include <quarn/video/async_source.hpp>
#include <quarn/video/source_pool.hpp>

namespace quarn::render {

struct VisibleLayer {
  const core::Clip* clip = nullptr;  // into the sequence
  std::size_t track_index = 0;
  core::Time clip_time;
  core::Time source_time;
  std::uint32_t lane = 0;  // video tracks counted from the last one; hidden ones count
};

struct FrameStats {
  std::uint64_t layers_drawn = 0;
  std::uint64_t frames_missing = 0;
  std::uint64_t overlays_drawn = 0;
  bool nothing_drawn = false;
  // Among the missing: stills still being decoded by the compositor's loader.
  std::uint64_t stills_pending = 0;
  friend bool operator==(const FrameStats&, const FrameStats&) = default;
};

struct OverlayBounds {
  float origin[2] = {0, 0};
  float size[2] = {0, 0};
};

// In drawing order: the last track first, so earlier tracks lie on top.
std::vector<VisibleLayer> visible_layers_at(const core::Sequence& sequence, core::Time t);

// The layer's uniforms before sanitising: fit, scale about the centre, position, crop.
RenderUniforms video_layer_uniforms(const video::DecodedFrame& frame, const core::Clip& clip, std::uint32_t width,
                                    std::uint32_t height, core::Time clip_time);
void draw_video_layer(FrameRenderer& renderer, const GpuContext& gpu, const video::DecodedFrame& frame,
                      const core::Clip& clip, std::uint32_t width, std::uint32_t height, core::Time clip_time,
                      bool first);

// The raster bucket of a still: 1, 2, 4 or 8.
std::uint32_t overlay_raster_bucket(float scale) noexcept;
// A still is reduced into `fit` (the output frame); with the renderer's still loader
// set it comes from there, `PendingStill` until its decode lands.
PreparedOverlay prepare_overlay(const core::Clip& overlay, const core::MediaBin& media_bin, TextRenderer& text,
                                float scale, assets::StillFit fit = {});

OverlayUniforms overlay_placement(std::uint32_t bitmap_width, std::uint32_t bitmap_height, std::uint32_t width,
                                  std::uint32_t height, core::Anchor anchor, const core::Transform& transform,
                                  const core::Rect& crop);
// The draws of a bitmap overlay in order (the shadow silhouette first); empty when the
// bitmap has no pixels.
std::vector<OverlayUniforms> overlay_draws(const OverlayBitmap& bitmap, core::Anchor anchor,
                                           std::span<const core::Effect> effects, const core::Transform& transform,
                                           core::Time clip_time, core::Time duration, std::uint32_t width,
                                           std::uint32_t height, std::optional<core::Rgba8> tint,
                                           const core::Rect& crop);
bool draw_overlay_layer(FrameRenderer& renderer, const GpuContext& gpu, OverlayPipeline& overlays,
                        const OverlayBitmap& bitmap, core::Anchor anchor, std::span<const core::Effect> effects,
                        const core::Transform& transform, core::Time clip_time, core::Time duration,
                        std::uint32_t width, std::uint32_t height, bool first, std::optional<core::Rgba8> tint,
                        const core::Rect& crop);
enum class OverlayDrawn { Nothing, Drawn, Missing, Pending };
// One title, art or still layer drawn the way a composed frame draws it; Missing when
// its picture could not be prepared, Pending while a still's decode is under way.
OverlayDrawn draw_overlay_clip(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                               const GpuContext& gpu, const core::MediaBin& media_bin, const VisibleLayer& layer,
                               std::uint32_t width, std::uint32_t height, bool first);

// Nothing for an overlay that fails or is pending; a still's box comes from its decoded
// bitmap, so a caller that knows its probed size uses `picture_bounds` instead.
std::optional<OverlayBounds> overlay_bounds_at(const core::Clip& overlay, const core::MediaBin& media_bin,
                                               TextRenderer& text, float scale, std::uint32_t width,
                                               std::uint32_t height);
// The box of a picture of (logical) `picture_width` x `picture_height` at its anchor
// on a `width` x `height` frame, before the clip's transform.
OverlayBounds picture_bounds(float picture_width, float picture_height, core::Anchor anchor, std::uint32_t width,
                             std::uint32_t height) noexcept;

FrameStats compose_sequence_frame(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                                  const GpuContext& gpu, const core::Sequence& sequence,
                                  const core::MediaBin& media_bin, core::Time t, video::AsyncFrameSource& frames,
                                  const CaptionLayer& captions, bool keep_last_picture);
FrameStats compose_export_frame(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                                const GpuContext& gpu, const core::Sequence& sequence, const core::MediaBin& media_bin,
                                core::Time t, video::SourcePool& frames, const CaptionLayer& captions,
                                bool keep_last_picture);

// A picture decoded ahead of composition for one media layer of a frame, so that an
// export can decode on one thread and compose on another.
struct PreparedPicture {
  video::FrameRequest request;
  core::Time source_time;
  video::SharedFrame frame;  // none: it could not be decoded
};

// The pictures of the media layers among `layers`, in drawing order, each decoded
// exactly as `compose_export_frame` decodes it.
std::vector<PreparedPicture> decode_layer_pictures(std::span<const VisibleLayer> layers, video::SourcePool& pool);

// `compose_export_frame` with the pictures decoded already; a layer whose picture is
// not among them counts as missing.
FrameStats compose_prepared_frame(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                                  const GpuContext& gpu, const core::Sequence& sequence,
                                  const core::MediaBin& media_bin, core::Time t,
                                  std::span<const PreparedPicture> pictures, const CaptionLayer& captions);

}  // namespace quarn::render
