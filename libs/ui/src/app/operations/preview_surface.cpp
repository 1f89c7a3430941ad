// The preview's render target and the frame shown in it.
#include "quarn/ui/app/preview_surface.hpp"

#include <cmath>

#include "quarn/log/failure.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/paint/texture_upload.hpp"

namespace quarn::ui {

// Rounds the shown share of the height up to a sixteenth, so that small changes of the pane keep
// the same render size. 500 px of a 1080 line sequence is 0.463, which becomes 8/16 = 0.5.
double auto_preview_scale(double shown_height_px, std::uint32_t sequence_height) noexcept {
  // NaN is passed on so that the finite check below answers it with full scale; a negative height
  // becomes 0 and ends at the lower bound of 0.25.
  const double h = std::isnan(shown_height_px) ? shown_height_px : std::max(shown_height_px, 0.0);
  const double raw = h / static_cast<double>(sequence_height == 0 ? 1 : sequence_height);
  const double stepped = std::ceil(raw * 16.0) / 16.0;
  if (!std::isfinite(stepped)) return 1.0;
  return std::clamp(stepped, 0.25, 1.0);
}

namespace {

double preview_scale(const App& app, std::uint32_t seq_height) {
  using core::settings::PreviewResolution;
  double scale = 1.0;
  switch (app.view.preview_resolution) {
    case PreviewResolution::Full: scale = 1.0; break;
    case PreviewResolution::Half: scale = 0.5; break;
    case PreviewResolution::Quarter: scale = 0.25; break;
    case PreviewResolution::Auto:
      // Auto leaves here, as its result is already clamped.
      return auto_preview_scale(static_cast<double>(app.view.preview_shown_height_px), seq_height);
  }
  return std::isfinite(scale) ? std::clamp(scale, 0.25, 1.0) : 1.0;
}

}  // namespace

void bind_preview_texture(App& app) {
  if (!app.rendering.preview || !app.rendering.preview->target_view) return;
  app.rendering.preview_texture = reinterpret_cast<ImTextureHandle>(
      static_cast<std::uintptr_t>(app.rendering.preview->target_view.native_handle()));
  note_texture_upload(static_cast<ImTextureID>(app.rendering.preview_texture));
}

// Brings the render target to the wanted size, then composes the frame if its key changed. The
// order matters: the key contains the preview size, so it is built after the size is stored.
void resize_preview_surface(App& app) {
  std::uint32_t w = 1, h = 1;
  if (const core::Sequence* seq = app.active_sequence()) {
    const auto& res = seq->target.resolution;
    w = std::max<std::uint32_t>(res.width, 1);
    h = std::max<std::uint32_t>(res.height, 1);
  }
  const double scale = preview_scale(app, h);
  const auto tw = static_cast<std::uint32_t>(std::lround(static_cast<double>(w) * scale));
  const auto th = static_cast<std::uint32_t>(std::lround(static_cast<double>(h) * scale));
  if (tw != app.view.preview_width || th != app.view.preview_height) {
    const render::GpuContext gpu{app.gpu().device, app.gpu().queue};
    // Starts out as success, so the branch that creates a renderer need not set it.
    std::expected<void, render::RenderError> made;
    if (app.rendering.preview) {
      made = app.rendering.preview->resize(gpu, tw, th);
    } else if (auto renderer = render::FrameRenderer::create(gpu, tw, th)) {
      app.rendering.preview = std::move(*renderer);
    } else {
      made = std::unexpected(renderer.error());
    }
    if (!made) {
      // The stored size is left alone on failure, so the next call sees the difference and tries
      // again.
      app.edit.status_line = log::report_failure_display("Could not resize preview", made.error().message());
    } else {
      app.view.preview_width = tw;
      app.view.preview_height = th;
      // The resized target does not hold the frame the old key stands for, so an equal key must
      // not skip the composition.
      app.rendering.frame_valid = false;
      ++app.rendering.rebuilds;
      bind_preview_texture(app);
    }
  }
  if (app.rendering.preview_texture == nullptr) bind_preview_texture(app);
  PreviewFrameKey key = preview_frame_key(app);
  const core::Time playhead = app.edit.playhead;
  if (app.rendering.frame_valid && app.rendering.frame_key == key) {
    // The picture is already right, but pacing still has to learn which playhead it stands for.
    app.decoding.pacing.shown_playhead = playhead;
    return;
  }
  app.rendering.frame_valid = false;
  ++app.rendering.renders;
  // A true result returns with the frame still marked invalid, so the next call composes again
  // even if the key is the same.
  if (compose_preview_frame(app)) return;
  app.rendering.frame_valid = true;
  app.rendering.frame_key = std::move(key);
  app.decoding.pacing.shown_playhead = playhead;
}

}  // namespace quarn::ui
