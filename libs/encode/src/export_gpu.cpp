#include "export_gpu.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "quarn/render/compose/compose.hpp"

namespace quarn::encode {
namespace {

// The text of the first frame laid out in the order its draws would lay it out, so
// that every glyph lands where the drawing would have put it.
void prepare_first_text(render::TextRenderer& text, std::span<const render::VisibleLayer> layers,
                        const ExportOverlaySource& source, core::Time first, std::uint32_t width,
                        std::uint32_t height) {
  for (const render::VisibleLayer& layer : layers)
    if (const auto* title = std::get_if<core::TitleContent>(&layer.clip->content))
      (void)render::prepare_title_run(text, title->title);
  source.captions.prepare(text, first, width, height);
}

// Joins on every way out of the worker, an exception's included.
struct JoinOnExit {
  log::Thread& thread;
  ~JoinOnExit() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

bool has_overlays(const core::Sequence& sequence, const render::CaptionLayer& captions) {
  if (captions.shows_anything()) return true;
  return std::any_of(sequence.tracks.begin(), sequence.tracks.end(), [](const core::Track& track) {
    return track.kind == core::TrackKind::Video &&
           std::any_of(track.clips.begin(), track.clips.end(), [](const core::Clip& c) { return c.is_generated(); });
  });
}

ExportGpu::~ExportGpu() { take_over(); }

void ExportGpu::take_over() {
  if (starter_.joinable()) starter_.join();
}

void ExportGpu::start_for_overlays(const ExportOverlaySource& source, core::Time first) {
  if (starter_.joinable() || gpu_ || failed_ || !has_overlays(source.sequence, source.captions)) return;
  // A worker that cannot be started leaves everything to the first frame that needs it.
  if (auto worker = log::spawn("export-gpu", [this, source, first] { start(source, first); }))
    starter_ = std::move(*worker);
}

void ExportGpu::start(const ExportOverlaySource& source, core::Time first) {
  const std::vector<render::VisibleLayer> layers = render::visible_layers_at(source.sequence, first);
  const bool overlaid =
      std::any_of(layers.begin(), layers.end(), [](const render::VisibleLayer& l) { return l.clip->is_generated(); }) ||
      source.captions.shows_anything_at(first);
  // The glyphs are generated beside the device's start, which takes no text.
  text_.emplace(render::TextRenderer::create());
  log::Thread glyphs;
  if (overlaid) {
    auto made = log::spawn("export-glyphs", [this, &layers, &source, first] {
      prepare_first_text(*text_, layers, source, first, width_, height_);
    });
    if (made) glyphs = std::move(*made);
  }
  {
    // The device is let go of on every way out, so that the job's thread can take it.
    struct Release {
      std::optional<render::GpuContext>& gpu;
      ~Release() {
        if (gpu) gpu->device.release_thread();
      }
    } release{gpu_};
    std::optional<std::expected<ExportOverlayDrawing, render::RenderError>> drawing;
    {
      const JoinOnExit join{glyphs};
      drawing.emplace(make_drawing());
    }
    if (!*drawing || !overlaid) return;
    // A failure here is met again, and reported, by the job's thread at the same frame.
    auto patches = make_patches();
    if (!patches) return;
    const ExportOverlayDrawing& d = **drawing;
    auto drawn = (*patches)->at(d.overlays, d.text, d.gpu, source.media_bin, first, layers, source.captions);
    if (!drawn) patches_.reset();
  }
}

std::unexpected<render::RenderError> ExportGpu::fail(render::RenderError e) {
  failed_ = e;
  return std::unexpected(std::move(e));
}

std::expected<ExportOverlayDrawing, render::RenderError> ExportGpu::drawing() {
  take_over();
  return make_drawing();
}

std::expected<ExportOverlayDrawing, render::RenderError> ExportGpu::make_drawing() {
  if (failed_) return std::unexpected(*failed_);
  if (!gpu_) {
    auto made = export_gpu_init();
    if (!made) return fail(made.error());
    gpu_.emplace(std::move(*made));
  }
  if (!overlays_) {
    // Each of its programs is compiled by its first draw: a title needs only the text's.
    auto made = render::OverlayPipeline::create(*gpu_, render::PipelineBuild::deferred);
    if (!made) return fail(made.error());
    overlays_.emplace(std::move(*made));
  }
  if (!text_) text_.emplace(render::TextRenderer::create());
  return ExportOverlayDrawing{*gpu_, *overlays_, *text_};
}

std::expected<render::OverlayPatches*, render::RenderError> ExportGpu::patches() {
  take_over();
  return make_patches();
}

std::expected<render::OverlayPatches*, render::RenderError> ExportGpu::make_patches() {
  auto drawing = make_drawing();
  if (!drawing) return std::unexpected(drawing.error());
  if (!patches_) {
    auto made = render::OverlayPatches::create(*gpu_, width_, height_);
    if (!made) return std::unexpected(made.error());
    patches_.emplace(std::move(*made));
  }
  return &*patches_;
}

std::expected<ExportComposition, render::RenderError> ExportGpu::composition() {
  auto drawing = this->drawing();
  if (!drawing) return std::unexpected(drawing.error());
  if (!renderer_) {
    auto made = render::FrameRenderer::create(*gpu_, width_, height_, format_);
    if (!made) return fail(made.error());
    renderer_.emplace(std::move(*made));
  }
  if (!converter_) {
    auto made = render::Nv12Converter::create(*gpu_, width_, height_, slots_, format_);
    if (!made) return fail(made.error());
    converter_.emplace(std::move(*made));
  }
  return ExportComposition{*drawing, *renderer_, *converter_};
}

}  // namespace quarn::encode
