// Construction of the application object.
#include "quarn/ui/app/app.hpp"

#include <utility>

#include <unistd.h>

#include <fmt/core.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ingest/stale_parts.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/cache.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"

namespace quarn::ui {

namespace settings = core::settings;

App::App(GpuContext gpu, RenderState render) : gpu_(std::move(gpu)), render_(std::move(render)) {}

// Job handles dropped here detach their threads (log::Thread); the decoder joins its own.
App::~App() = default;

std::expected<std::unique_ptr<App>, AppError> App::create(std::optional<std::string> media_path, GpuContext gpu,
                                                          RenderState render) {
  const render::GpuContext render_gpu{gpu.device, gpu.queue};
  // 1, 2: nothing else starts when a pipeline cannot be built.
  auto preview = render::FrameRenderer::create(render_gpu, 1920, 1080);
  if (!preview) return std::unexpected(AppError(preview.error().message()));
  auto overlays = render::OverlayPipeline::create(render_gpu);
  if (!overlays) return std::unexpected(AppError(overlays.error().message()));

  std::unique_ptr<App> app(new App(std::move(gpu), std::move(render)));
  App& a = *app;
  a.rendering.preview = std::move(*preview);
  a.rendering.overlays = std::move(*overlays);

  // 3
  core::Project project = new_project_document("Untitled");
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  core::append_lane(seq);
  const core::FrameRate fps = seq.target.fps;
  project.sequences.push_back(std::move(seq));
  // 4: half a frame on the nanosecond grid.
  const core::Time tolerance = core::time_from_secs(0.5 * static_cast<double>(fps.den) / static_cast<double>(fps.num));
  // 5: the cell exists (rendering.ui_context) and holds no context yet.
  // 6: the new project is current, not a snapshot.
  a.document.history.emplace(core::UndoHistory::create(std::move(project)));
  // 7
  a.keymap = core::load_keymap_file(settings::config_root());
  // 8
  a.view.dock = load_dock_layout().value_or(default_dock_layout());
  // 9
  a.rendering.text = render::TextRenderer::create();
  // 10
  a.rendering.decoder = video::AsyncFrameSource::create(tolerance, [cell = a.rendering.ui_context] {
    std::lock_guard lock(cell->mutex);
    if (cell->request_repaint) cell->request_repaint();
  });
  // 11
  a.view.preview_resolution = settings::settings_preview();
  a.media.proxy = settings::settings_proxy();
  // 12
  a.captions.pages = CaptionPageSet::create();
  a.captions.presets = load_caption_presets(settings::config_root());
  // 13
  a.view.titlebar =
      settings::settings_custom_titlebar() ? ViewState::TitlebarMode::Custom : ViewState::TitlebarMode::Native;
  // 14
  a.status = "Ready. File > Open to load media.";
  const auto now = std::chrono::steady_clock::now();
  a.transport.clock = now;
  a.jobs.last_recovery_snapshot = now;
  // 15
  const settings::Settings snapshot = settings::settings_snapshot();
  a.rendering.decoder->set_decode_cache_budget(settings::scrub_memory_bytes(snapshot.scrub_memory));
  // 16
  (void)ingest::remove_stale_part_files(settings::cache_root(), static_cast<std::uint32_t>(::getpid()));
  // 17
  schedule_cache_reaper(a);
  // 18
  if (media_path) {
    if (auto imported = import_media_path(a, *media_path); !imported)
      a.status = log::report_failure_display(fmt::format("Failed to open {}", *media_path), imported.error().message());
  }
  // 19
  const auto recovery = settings::recovery_dir();
  migrate_legacy_autosave(recovery);
  a.jobs.recoverable = scan_recovery_dir(recovery);
  // 20
  if (settings::settings_snapshot().update.check_on_startup) start_update_check(a.jobs.update);
  // 21: wins over every earlier status.
  if (!ffmpeg::ffmpeg_available())
    a.status = fmt::format("ffmpeg not found at '{}' \u2014 import and export will fail. Install it, or set {}.",
                           ffmpeg::ffmpeg_path().string(), "QUARN_FFMPEG");
  // 22
  return app;
}

}  // namespace quarn::ui
