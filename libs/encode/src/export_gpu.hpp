#pragma once
// The export's GPU objects. An export whose frames all pass through never starts a
// device, and one whose overlays are blended into the planes makes only what draws
// them. Starting the software renderer, compiling its programs, generating the
// glyphs and drawing the first overlays cost a fixed fraction of a second, so a
// timeline with overlays has them made on a worker from the job's start, beside the
// decoder's and the encoder's own start; the job's thread takes them over from its
// first call. Any other timeline makes them on the job's thread when a frame needs them.

#include <cstdint>
#include <expected>
#include <optional>

#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/encode/export_job.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/render/captions/caption_layer.hpp"
#include "quarn/render/compose/overlay_patches.hpp"
#include "quarn/render/frame_renderer.hpp"
#include "quarn/render/gpu_context.hpp"
#include "quarn/render/nv12_export.hpp"
#include "quarn/render/overlay/overlay_pipeline.hpp"
#include "quarn/render/render_error.hpp"
#include "quarn/render/text/text_renderer.hpp"

namespace quarn::encode {

// What draws titles, art, stills and captions.
struct ExportOverlayDrawing {
  const render::GpuContext& gpu;
  render::OverlayPipeline& overlays;
  render::TextRenderer& text;
};

// That, and what composes a whole frame and converts it for the encoder.
struct ExportComposition {
  ExportOverlayDrawing drawing;
  render::FrameRenderer& renderer;
  render::Nv12Converter& converter;
};

// What the export draws, borrowed until the ExportGpu is destroyed.
struct ExportOverlaySource {
  const core::Sequence& sequence;
  const core::MediaBin& media_bin;
  const render::CaptionLayer& captions;
};

// Whether any frame of the timeline may show a title, art, still or caption.
[[nodiscard]] bool has_overlays(const core::Sequence& sequence, const render::CaptionLayer& captions);

class ExportGpu {
 public:
  // Composed frames are kept in `format` and read back through `slots` slots.
  ExportGpu(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format, std::size_t slots)
      : width_(width), height_(height), format_(format), slots_(slots) {}
  ExportGpu(const ExportGpu&) = delete;
  ExportGpu& operator=(const ExportGpu&) = delete;
  // Waits for the worker.
  ~ExportGpu();

  // Starts the device, the overlay pipelines, the glyphs of the first frame's text and
  // its overlay patches on a worker, when the timeline has overlays; nothing else.
  // The device's failure is kept for the first call that needs it, as if that call
  // had met it; `first` is the time of the export's first frame.
  void start_for_overlays(const ExportOverlaySource& source, core::Time first);

  // The first failure is kept and given again to every later call.
  [[nodiscard]] std::expected<ExportOverlayDrawing, render::RenderError> drawing();
  [[nodiscard]] std::expected<ExportComposition, render::RenderError> composition();
  // The patches of overlays over pictures that pass through, made by the first call.
  [[nodiscard]] std::expected<render::OverlayPatches*, render::RenderError> patches();

 private:
  // Keeps `e` for the later calls.
  std::unexpected<render::RenderError> fail(render::RenderError e);
  // The worker's part: ready for the job's thread to take over when it returns.
  void start(const ExportOverlaySource& source, core::Time first);
  void take_over();
  std::expected<ExportOverlayDrawing, render::RenderError> make_drawing();
  std::expected<render::OverlayPatches*, render::RenderError> make_patches();

  std::uint32_t width_, height_;
  gpu::TextureFormat format_;
  std::size_t slots_;
  // Until it is joined, every member below is the worker's alone.
  log::Thread starter_;
  std::optional<render::RenderError> failed_;
  // Members go in the order they are made and are destroyed in reverse, the device last.
  std::optional<render::GpuContext> gpu_;
  std::optional<render::OverlayPipeline> overlays_;
  std::optional<render::TextRenderer> text_;
  std::optional<render::OverlayPatches> patches_;
  std::optional<render::FrameRenderer> renderer_;
  std::optional<render::Nv12Converter> converter_;
};

}  // namespace quarn::encode
