// Construction of the editor model: the start-up steps that need no GPU.
#include "quarn/ui/app/editor.hpp"

#include <utility>

#include <unistd.h>

#include <fmt/core.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/ingest/stale_parts.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/app/cache.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/proxies.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"

namespace quarn::ui {

namespace settings = core::settings;

Editor::Editor() {
  // Every command and every pane edit runs on `edit`, and its follow-ups reach the
  // decoder, the silence results, the captions and the audio output through these.
  edit.hooks.on_timeline_changed = [this] { on_timeline_changed(this->edit, this->decoding, this->analysis); };
  edit.hooks.resync_audio = [this] { resync_audio(*this); };
  // The output comes and goes with the frame loop; with none these do nothing.
  edit.hooks.audio_output_seek = [this](std::uint64_t sample) {
    if (audio_output) audio_output->seek(sample);
  };
  edit.hooks.audio_output_play = [this] {
    if (audio_output) audio_output->play();
  };
  edit.hooks.audio_output_pause = [this] {
    if (audio_output) audio_output->pause();
  };
}

// Job handles dropped here detach their threads (log::Thread); the decoder joins its own.
// No proxy job (or its ffmpeg) outlives the editor.
Editor::~Editor() {
  cancel_proxy_jobs(this->jobs);
  // A strip still being made must not stay stopped behind an editor that is gone.
  jobs.filmstrip_hold->set(false);
}

std::unique_ptr<Editor> Editor::create(std::optional<std::string> media_path) {
  std::unique_ptr<Editor> editor(new Editor());
  editor->start(std::move(media_path));
  return editor;
}

// Every start-up step that needs no GPU, in the application's order; App::create
// builds the pipelines and the text renderer before these run.
void Editor::start(std::optional<std::string> media_path) {
  // "Untitled" with one sequence and its first lane.
  core::Project project = new_project_document("Untitled");
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  core::append_lane(seq);
  const core::FrameRate fps = seq.target.fps;
  project.sequences.push_back(std::move(seq));
  // The decoder's tolerance: half a frame on the nanosecond grid.
  const core::Time tolerance = core::time_from_secs(0.5 * static_cast<double>(fps.den) / static_cast<double>(fps.num));
  // The UI context cell (decoding.ui_context) exists and holds no context yet; the
  // undo ring starts at the new project, which is current, not a snapshot.
  edit.history = core::UndoHistory::create(std::move(project));
  // The user's key bindings.
  keymap = core::load_keymap_file(settings::config_root());
  // The stored dock layout, else the default one.
  view.dock = load_dock_layout().value_or(default_dock_layout());
  // The decoder thread, which asks for a repaint when a frame arrives.
  decoding.decoder = video::AsyncFrameSource::create(tolerance, [cell = decoding.ui_context] {
    std::lock_guard lock(cell->mutex);
    if (cell->request_repaint) cell->request_repaint();
  });
  // Preview resolution and proxy settings.
  view.preview_resolution = settings::settings_preview();
  media.proxy = settings::settings_proxy();
  // Caption pages and the user's caption presets.
  captions.pages = core::CaptionPageSet::create();
  core::LoadedCaptionPresets presets = load_caption_presets(settings::config_root());
  captions.presets = std::move(presets.presets);
  captions.presets_file = std::move(presets.file);
  // The title bar the settings ask for.
  view.titlebar =
      settings::settings_custom_titlebar() ? ViewState::TitlebarMode::Custom : ViewState::TitlebarMode::Native;
  // The first status and the clocks of playback and recovery snapshots.
  edit.status_line = "Ready. File > Open to load media.";
  const auto now = std::chrono::steady_clock::now();
  transport.clock = now;
  jobs.last_recovery_snapshot = now;
  // The decoder's cache budget from the scrub memory setting.
  const settings::Settings snapshot = settings::settings_snapshot();
  decoding.decoder->set_decode_cache_budget(settings::scrub_memory_bytes(snapshot.scrub_memory));
  // Part files and export temporaries that earlier runs left behind.
  (void)ingest::remove_stale_part_files(settings::cache_root(), static_cast<std::uint32_t>(::getpid()));
  // A model download killed midway leaves its part file in the models folder.
  (void)ingest::remove_stale_part_files(transcribe::speech_models_dir(), static_cast<std::uint32_t>(::getpid()));
  // The first cache reaper check.
  schedule_cache_reaper(this->jobs, this->media);
  // The media named on the command line.
  if (media_path) {
    if (auto imported = import_media_path(this->edit, this->media, this->jobs, *media_path); !imported)
      edit.status_line =
          log::report_failure_display(fmt::format("Failed to open {}", *media_path), imported.error().message());
  }
  // Snapshots of earlier sessions to offer for recovery.
  const auto recovery = settings::recovery_dir();
  migrate_legacy_autosave(recovery);
  jobs.recoverable = scan_recovery_dir(recovery);
  // The update check, when the settings allow it at start-up.
  if (settings::settings_snapshot().update.check_on_startup) start_update_check(jobs.update);
}

}  // namespace quarn::ui
