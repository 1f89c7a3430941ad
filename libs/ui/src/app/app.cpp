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
  // The preview and overlay pipelines first: nothing else starts when one cannot be
  // built.
  auto preview = render::FrameRenderer::create(render_gpu, 1920, 1080);
  if (!preview) return std::unexpected(AppError(preview.error().text()));
  auto overlays = render::OverlayPipeline::create(render_gpu);
  if (!overlays) return std::unexpected(AppError(overlays.error().text()));

  std::unique_ptr<App> app(new App(std::move(gpu), std::move(render)));
  App& a = *app;
  a.rendering.preview = std::move(*preview);
  a.rendering.overlays = std::move(*overlays);

  // "Untitled" with one sequence and its first lane.
  core::Project project = new_project_document("Untitled");
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  core::append_lane(seq);
  const core::FrameRate fps = seq.target.fps;
  project.sequences.push_back(std::move(seq));
  // The decoder's tolerance: half a frame on the nanosecond grid.
  const core::Time tolerance = core::time_from_secs(0.5 * static_cast<double>(fps.den) / static_cast<double>(fps.num));
  // The UI context cell (rendering.ui_context) exists and holds no context yet; the
  // undo ring starts at the new project, which is current, not a snapshot.
  a.document.history.emplace(core::UndoHistory::create(std::move(project)));
  // The user's key bindings.
  a.keymap = core::load_keymap_file(settings::config_root());
  // The stored dock layout, else the default one.
  a.view.dock = load_dock_layout().value_or(default_dock_layout());
  // Text and captions need the renderer before any frame.
  a.rendering.text = render::TextRenderer::create();
  // The decoder thread, which asks for a repaint when a frame arrives.
  a.rendering.decoder = video::AsyncFrameSource::create(tolerance, [cell = a.rendering.ui_context] {
    std::lock_guard lock(cell->mutex);
    if (cell->request_repaint) cell->request_repaint();
  });
  // Preview resolution and proxy settings.
  a.view.preview_resolution = settings::settings_preview();
  a.media.proxy = settings::settings_proxy();
  // Caption pages and the user's caption presets.
  a.captions.pages = CaptionPageSet::create();
  a.captions.presets = load_caption_presets(settings::config_root());
  // The title bar the settings ask for.
  a.view.titlebar =
      settings::settings_custom_titlebar() ? ViewState::TitlebarMode::Custom : ViewState::TitlebarMode::Native;
  // The first status and the clocks of playback and recovery snapshots.
  a.status = "Ready. File > Open to load media.";
  const auto now = std::chrono::steady_clock::now();
  a.transport.clock = now;
  a.jobs.last_recovery_snapshot = now;
  // The decoder's cache budget from the scrub memory setting.
  const settings::Settings snapshot = settings::settings_snapshot();
  a.rendering.decoder->set_decode_cache_budget(settings::scrub_memory_bytes(snapshot.scrub_memory));
  // Part files that an earlier run left behind.
  (void)ingest::remove_stale_part_files(settings::cache_root(), static_cast<std::uint32_t>(::getpid()));
  // The first cache reaper check.
  schedule_cache_reaper(a);
  // The media named on the command line.
  if (media_path) {
    if (auto imported = import_media_path(a, *media_path); !imported)
      a.status = log::report_failure_display(fmt::format("Failed to open {}", *media_path), imported.error().message());
  }
  // Snapshots of earlier sessions to offer for recovery.
  const auto recovery = settings::recovery_dir();
  migrate_legacy_autosave(recovery);
  a.jobs.recoverable = scan_recovery_dir(recovery);
  // The update check, when the settings allow it at start-up.
  if (settings::settings_snapshot().update.check_on_startup) start_update_check(a.jobs.update);
  // A missing `ffmpeg` program: its text wins over every earlier status.
  if (!ffmpeg::ffmpeg_available())
    a.status = fmt::format("ffmpeg not found at '{}' \u2014 import and export will fail. Install it, or set {}.",
                           ffmpeg::ffmpeg_path().string(), "QUARN_FFMPEG");
  return app;
}

}  // namespace quarn::ui
