// Construction of the editor model: the start-up steps that need no GPU.
#include "quarn/ui/app/editor.hpp"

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

Editor::Editor() = default;

// Job handles dropped here detach their threads (log::Thread); the decoder joins its own.
Editor::~Editor() = default;

std::unique_ptr<Editor> Editor::create(std::optional<std::string> media_path) {
  std::unique_ptr<Editor> editor(new Editor());
  editor->start(std::move(media_path));
  return editor;
}

const core::Sequence* Editor::active_sequence() const noexcept {
  if (!document.history) return nullptr;
  const auto& seqs = document.history->current().sequences;
  return document.active_sequence < seqs.size() ? &seqs[document.active_sequence] : nullptr;
}

core::Sequence* Editor::active_sequence_in(core::Project& copy) const noexcept {
  return document.active_sequence < copy.sequences.size() ? &copy.sequences[document.active_sequence] : nullptr;
}

// The numbers are those of the application's whole start-up; 1, 2 and 9 build the
// App's pipelines and text renderer before these run.
void Editor::start(std::optional<std::string> media_path) {
  // 3
  core::Project project = new_project_document("Untitled");
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
  core::append_lane(seq);
  const core::FrameRate fps = seq.target.fps;
  project.sequences.push_back(std::move(seq));
  // 4: half a frame on the nanosecond grid.
  const core::Time tolerance = core::time_from_secs(0.5 * static_cast<double>(fps.den) / static_cast<double>(fps.num));
  // 5: the cell exists (decoding.ui_context) and holds no context yet.
  // 6: the new project is current, not a snapshot.
  document.history.emplace(core::UndoHistory::create(std::move(project)));
  // 7
  keymap = core::load_keymap_file(settings::config_root());
  // 8
  view.dock = load_dock_layout().value_or(default_dock_layout());
  // 10
  decoding.decoder = video::AsyncFrameSource::create(tolerance, [cell = decoding.ui_context] {
    std::lock_guard lock(cell->mutex);
    if (cell->request_repaint) cell->request_repaint();
  });
  // 11
  view.preview_resolution = settings::settings_preview();
  media.proxy = settings::settings_proxy();
  // 12
  captions.pages = CaptionPageSet::create();
  captions.presets = load_caption_presets(settings::config_root());
  // 13
  view.titlebar =
      settings::settings_custom_titlebar() ? ViewState::TitlebarMode::Custom : ViewState::TitlebarMode::Native;
  // 14
  status = "Ready. File > Open to load media.";
  const auto now = std::chrono::steady_clock::now();
  transport.clock = now;
  jobs.last_recovery_snapshot = now;
  // 15
  const settings::Settings snapshot = settings::settings_snapshot();
  decoding.decoder->set_decode_cache_budget(settings::scrub_memory_bytes(snapshot.scrub_memory));
  // 16
  (void)ingest::remove_stale_part_files(settings::cache_root(), static_cast<std::uint32_t>(::getpid()));
  // 17
  schedule_cache_reaper(*this);
  // 18
  if (media_path) {
    if (auto imported = import_media_path(*this, *media_path); !imported)
      status = log::report_failure_display(fmt::format("Failed to open {}", *media_path), imported.error().message());
  }
  // 19
  const auto recovery = settings::recovery_dir();
  migrate_legacy_autosave(recovery);
  jobs.recoverable = scan_recovery_dir(recovery);
  // 20
  if (settings::settings_snapshot().update.check_on_startup) start_update_check(jobs.update);
  // 21: wins over every earlier status.
  if (!ffmpeg::ffmpeg_available())
    status = fmt::format("ffmpeg not found at '{}' \u2014 import and export will fail. Install it, or set {}.",
                         ffmpeg::ffmpeg_path().string(), "QUARN_FFMPEG");
}

}  // namespace quarn::ui
