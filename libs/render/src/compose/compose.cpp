// One body composes preview and export frames; they differ only in where a
// picture comes from and in whether a frame that drew nothing keeps its picture.
#include <algorithm>
#include <cmath>

#include <quarn/render/compose/compose.hpp>

namespace quarn::render {
namespace {

// Composes a sequence's picture at a time t: the visible layers from the bottom up, then the
// captions over them. The public entry points differ mainly in the callable they hand to
// compose_frame, which takes a request and a source time and returns a frame or null. Media clips
// are drawn from that callable, while titles, art and stills go through draw_overlay_clip. The
// running count in stats.layers_drawn also steers the drawing, since a count of 0 tells the next
// draw call that it is the first on the target.
struct AsyncFrames {
  video::AsyncFrameSource& source;
  video::SharedFrame operator()(const video::FrameRequest& r, core::Time t) const { return source.frame_at(r, t); }
};
struct ExactFrames {
  video::SourcePool& pool;
  video::SharedFrame operator()(const video::FrameRequest& r, core::Time t) const {
    return pool.decode_frame_exact(r, t);
  }
};

// Looks pictures up instead of decoding them. Lane, source and exact source time must all match,
// so the list has to be made for the same layers and time. A miss gives null, which compose_frame
// counts as a missing frame. The span only views the list, which must outlive the call.
struct PreparedFrames {
  std::span<const PreparedPicture> pictures;
  video::SharedFrame operator()(const video::FrameRequest& r, core::Time t) const {
    for (const PreparedPicture& p : pictures) {
      if (p.request.lane == r.lane && p.source_time == t && p.request.source_id == r.source_id) return p.frame;
    }
    return nullptr;
  }
};

// The larger axis of scale times zoom, NaN on one side giving the other; 0 unless positive.
float raster_scale(const core::Transform& tr, const core::MotionState& motion) {
  // Scales of 1 and 1.5 with a motion zoom of 1.2 and 1 give max(1.2, 1.5) = 1.5, so the picture
  // is prepared finely enough for its more enlarged axis.
  const float s = std::fmax(tr.scale[0] * motion.scale[0], tr.scale[1] * motion.scale[1]);
  return s > 0.0f ? s : 0.0f;
}

}  // namespace

OverlayDrawn draw_overlay_clip(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                               const GpuContext& gpu, const core::MediaBin& media_bin, const VisibleLayer& layer,
                               std::uint32_t w, std::uint32_t h, bool first) {
  const core::Clip& clip = *layer.clip;
  const core::Time length = clip.timeline_duration();
  const core::Transform tr = clip.transform.value_at(layer.clip_time);
  const core::MotionState motion = core::evaluate_motion_effects(clip.effects, layer.clip_time, length);
  // The scale passed here only picks the raster's resolution. The transform and the effects are
  // applied to the quad later, by the draw calls below.
  const PreparedOverlay prepared = prepare_overlay(clip, media_bin, text, raster_scale(tr, motion), {w, h});
  bool drawn = false;
  if (const auto* b = std::get_if<PreparedBitmap>(&prepared)) {
    drawn = draw_overlay_layer(renderer, gpu, overlays, *b->bitmap, b->anchor, clip.effects, tr, layer.clip_time,
                               length, w, h, first, b->tint, clip.crop.value_at(layer.clip_time));
  } else if (const auto* title = std::get_if<PreparedText>(&prepared)) {
    drawn = draw_title_layer(renderer, gpu, overlays.text, text, title->run, title->title, clip.effects, tr,
                             layer.clip_time, length, w, h, first, clip.crop.value_at(layer.clip_time));
  } else {
    // A preparation error of whatever kind ends as Missing. Pending is kept apart because that
    // still may be ready for a later frame.
    return std::holds_alternative<PendingStill>(prepared) ? OverlayDrawn::Pending : OverlayDrawn::Missing;
  }
  return drawn ? OverlayDrawn::Drawn : OverlayDrawn::Nothing;
}

namespace {

template <class Frames>
FrameStats compose_frame(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text, const GpuContext& gpu,
                         const core::Sequence& sequence, const core::MediaBin& media_bin, core::Time t,
                         const Frames& frames, const CaptionLayer& captions, bool keep_last_picture) {
  FrameStats stats;
  const std::uint32_t w = sequence.target.resolution.width, h = sequence.target.resolution.height;
  for (const VisibleLayer& layer : visible_layers_at(sequence, t)) {
    // Taken from what was drawn and not from the loop's position: if the bottom layer's frame is
    // missing, the next layer that draws becomes the first one.
    const bool first = stats.layers_drawn == 0;
    const core::Clip& clip = *layer.clip;
    if (const core::MediaContent* media = clip.media()) {
      // The lane is part of the request, so the same source on two tracks makes two distinct
      // requests.
      const video::SharedFrame frame = frames({media->source_id, layer.lane}, layer.source_time);
      if (!frame) {
        ++stats.frames_missing;
        continue;
      }
      draw_video_layer(renderer, gpu, *frame, clip, w, h, layer.clip_time, first);
      ++stats.layers_drawn;
      continue;
    }
    switch (draw_overlay_clip(renderer, overlays, text, gpu, media_bin, layer, w, h, first)) {
      case OverlayDrawn::Drawn:
        ++stats.layers_drawn;
        ++stats.overlays_drawn;
        break;
      case OverlayDrawn::Pending:
        // A pending still counts as missing too, which lets the preview hold its last picture
        // while the still loads.
        ++stats.stills_pending;
        ++stats.frames_missing;
        break;
      case OverlayDrawn::Missing: ++stats.frames_missing; break;
      // An overlay with nothing to draw, such as an empty bitmap, is not a missing frame and does
      // not hold back the clear below.
      case OverlayDrawn::Nothing: break;
    }
  }
  // Captions come last so that they lie over the layers; with no layer drawn they are the first
  // themselves.
  switch (captions.draw(renderer, gpu, overlays, text, t, w, h, stats.layers_drawn == 0)) {
    case CaptionDrawn::Drawn:
      ++stats.layers_drawn;
      ++stats.overlays_drawn;
      break;
    case CaptionDrawn::Skipped: ++stats.frames_missing; break;
    case CaptionDrawn::Nothing: break;
  }
  if (stats.layers_drawn == 0) {
    // The preview keeps its last picture while this frame's pictures are decoded.
    if (!(keep_last_picture && stats.frames_missing != 0)) renderer.clear(gpu);
    // Set whether or not the target was cleared. A gap in the timeline has no missing frames and
    // is cleared even in a preview, while one undecoded clip leaves the old picture standing.
    stats.nothing_drawn = true;
  }
  return stats;
}

}  // namespace

FrameStats compose_sequence_frame(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                                  const GpuContext& gpu, const core::Sequence& sequence,
                                  const core::MediaBin& media_bin, core::Time t, video::AsyncFrameSource& frames,
                                  const CaptionLayer& captions, bool keep_last_picture) {
  return compose_frame(renderer, overlays, text, gpu, sequence, media_bin, t, AsyncFrames{frames}, captions,
                       keep_last_picture);
}

FrameStats compose_export_frame(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                                const GpuContext& gpu, const core::Sequence& sequence, const core::MediaBin& media_bin,
                                core::Time t, video::SourcePool& frames, const CaptionLayer& captions,
                                bool keep_last_picture) {
  return compose_frame(renderer, overlays, text, gpu, sequence, media_bin, t, ExactFrames{frames}, captions,
                       keep_last_picture);
}

// Decodes ahead of drawing what compose_prepared_frame will look up. Clips without media are
// skipped, and a failed decode stays in the list with a null frame, so entries match the media
// layers one to one and in order.
std::vector<PreparedPicture> decode_layer_pictures(std::span<const VisibleLayer> layers, video::SourcePool& pool) {
  std::vector<PreparedPicture> out;
  for (const VisibleLayer& layer : layers) {
    const core::MediaContent* media = layer.clip->media();
    if (!media) continue;
    PreparedPicture p{{media->source_id, layer.lane}, layer.source_time, nullptr};
    p.frame = pool.decode_frame_exact(p.request, p.source_time);
    out.push_back(std::move(p));
  }
  return out;
}

// Never keeps the last picture: a frame that draws nothing is cleared, even if its pictures are
// missing.
FrameStats compose_prepared_frame(FrameRenderer& renderer, OverlayPipeline& overlays, TextRenderer& text,
                                  const GpuContext& gpu, const core::Sequence& sequence,
                                  const core::MediaBin& media_bin, core::Time t,
                                  std::span<const PreparedPicture> pictures, const CaptionLayer& captions) {
  return compose_frame(renderer, overlays, text, gpu, sequence, media_bin, t, PreparedFrames{pictures}, captions,
                       false);
}

}  // namespace quarn::render
