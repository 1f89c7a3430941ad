#pragma once
// The editor model: everything the editor holds that needs no window, GPU or audio
// device (the document and its history, transport, view state, dock layout, dialogs
// and pending requests, job records, analysis tables). The App adds the preview's
// pipelines and textures on top; functions that need none of those take the model,
// so tests drive shortcuts, the transport, recovery and imports with no GL context.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/silence_job.hpp"
#include "quarn/audio/silence_params.hpp"
#include "quarn/core/document/clip.hpp"
#include "quarn/core/edit/commands.hpp"
#include "quarn/core/edit/history.hpp"
#include "quarn/core/input/keymap.hpp"
#include "quarn/core/settings/settings.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ffmpeg/availability.hpp"
#include "quarn/ingest/cache_reaper.hpp"
#include "quarn/ingest/filmstrip_hold.hpp"
#include "quarn/ingest/stretch_job.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/render/canvas/preview_canvas.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/captions.hpp"
#include "quarn/ui/app/document_helpers.hpp"
#include "quarn/ui/app/edit_state.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/jobs.hpp"
#include "quarn/ui/app/layout_settle.hpp"
#include "quarn/ui/app/playback_pacing.hpp"
#include "quarn/ui/app/project_open_job.hpp"
#include "quarn/ui/app/recovery.hpp"
#include "quarn/ui/app/transcript_cache_probe.hpp"
#include "quarn/ui/app/transport.hpp"
#include "quarn/ui/app/update_check.hpp"
#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/panes/keyframes/state.hpp"
#include "quarn/ui/panes/pane_states.hpp"
#include "quarn/ui/timeline/filmstrip_cache.hpp"
#include "quarn/ui/timeline/tab_state.hpp"
#include "quarn/ui/timeline/view_state.hpp"
#include "quarn/ui/widgets/gesture.hpp"
#include "quarn/video/async_source.hpp"

namespace quarn::ui {

// What the editor keeps of the document beside the edit state (the history, the
// selected clips, the active sequence and the dirty flag are there).
struct DocumentState {
  std::optional<std::filesystem::path> project_path;  // the file opened or last saved
  // The key of a recovered snapshot written by an earlier run; its files go once this
  // work is saved or discarded.
  std::optional<std::string> recovered_snapshot_key;
  bool quit_confirmed = false;
  std::vector<std::pair<std::size_t, core::Clip>> clipboard;  // clips with their track index
  // The track a new title or art clip goes on first; the selected clips are the edit state's.
  std::optional<std::string> active_track_id;
};

enum class SettingsSection : std::uint8_t { Playback, Window, Cache, Shortcuts, Updates, Legal };

struct DialogFlags {
  bool unsaved_changes = false, disarm_keyframes = false, discard_changes = false, settings = false,
       update_dialog = false, hub = false, recover = false, about = false;
};

enum class PreviewTool { Move, Crop };

// The view state's concerns, each a record of its own; ViewState derives from all of
// them so that `view.preview_zoom` and the like read as they always have.
struct PreviewViewState {
  std::uint32_t preview_width = 1920, preview_height = 1080;
  float preview_pan[2] = {0.0f, 0.0f};
  float preview_zoom = 1.0f;
  float preview_shown_height_px = 0.0f;
  core::settings::PreviewResolution preview_resolution{};
  // The aspect lock of canvas scaling, shared with the Inspector's Scale row.
  bool linked_scale = true;
  PreviewTool preview_tool = PreviewTool::Move;
  bool preview_panning = false;
  // The handle grabbed by the current drag of each tool.
  render::CanvasHandle move_handle = render::CanvasHandle::None;
  render::CanvasHandle crop_handle = render::CanvasHandle::None;
  bool show_safe_areas = false;  // for this run only
};

struct TimelineAreaState {
  TimelineViewState timeline;
  float timeline_width = 1200.0f;
  float captions_text_width = 260.0f;
  // Where the timeline was last drawn, in points from the window's top-left corner;
  // none when not drawn.
  std::optional<ScreenRect> timeline_rect;
};

struct DockViewState {
  DockLayout dock;
  std::optional<Pane> pending_close_tab;
  CloseOthersRequest pending_close_others;
  bool layout_reset_requested = false;
  std::optional<ScreenRect> media_bin_rect;
  LibraryPage library_page = LibraryPage::Art;
  DockInteraction dock_interaction;  // transient, never stored
  // Drawn in place of the dock when set: only the driver build sets it, to time the
  // editor's frames against the same frames without the dock and its panes.
  std::function<void()> dock_stand_in;
};

// The modal dialogs and the requests they answer.
struct DialogViewState {
  DialogFlags dialogs;
  // The stop-animating request that "disarm-keyframes" asks about; at most one.
  std::optional<KeyframeRequest> disarm_request;
  std::optional<int> pending_project_action;
  std::optional<PendingProjectAction> pending_action;
  std::optional<core::ShortcutAction> capturing_shortcut;
  std::optional<std::string> shortcut_message;
  // The shortcut page's search text and category (none: All), kept for the run.
  std::string shortcut_search;
  std::optional<core::ShortcutCategory> shortcut_category;
  SettingsSection settings_section = SettingsSection::Playback;
};

struct WindowChromeState {
  enum class TitlebarMode { Custom, Native } titlebar = TitlebarMode::Custom;
  bool diagnostics_shown = false;
  std::optional<std::string> drop_target, drop_hint;
  bool files_hovering = false;
  int frames_drawn = 0;  // up to 3
  LayoutSettle layout_settle;
  // The Hub's copy of the recent projects and the instant it was read; it outlives
  // the Hub so that reopening it reads the file at most once a second.
  std::vector<std::filesystem::path> hub_recent;
  std::optional<std::chrono::steady_clock::time_point> hub_recent_read;
};

struct ViewState : PreviewViewState, TimelineAreaState, DockViewState, DialogViewState, WindowChromeState {};

// The UI context the decoder thread asks for a repaint through; empty until the
// first frame hands one over.
struct UiContextCell {
  std::mutex mutex;
  std::function<void()> request_repaint;
};

// The decode thread behind the preview: it decodes on the CPU and needs no GPU.
struct DecodingState {
  std::unique_ptr<video::AsyncFrameSource> decoder;
  std::shared_ptr<UiContextCell> ui_context = std::make_shared<UiContextCell>();
  // Which pictures playback showed and passed, and the playhead last shown.
  PlaybackPacing pacing;
};

struct MediaState {
  std::set<std::string> open_sources, pcm_buffers;             // by source path
  std::unordered_map<std::string, std::string> proxy_sources;  // media id to source file
  core::settings::ProxySettings proxy;
  // Finished proxies by media id, then by (chunk, decimation); which chunk the preview
  // of a source reads (true: a finished one, false: a part file still growing); the
  // chunks that failed with the settings they were tried with, not tried again.
  std::map<std::string, std::map<ProxyChunkKey, ReadyProxyChunk>> ready_proxies;
  std::map<std::string, std::pair<std::int64_t, bool>> active_proxies;
  std::set<ProxyFailure> failed_proxies;
  // The frame index of each proxied source's own file, given back when it is read again.
  std::unordered_map<std::string, video::FrameIndex> original_frame_indexes;
  std::set<std::string> stretched, stretch_wanted, stretch_failed;
  std::optional<std::chrono::steady_clock::time_point> stretch_changed;
  std::optional<std::uint64_t> cache_size;
  std::optional<std::chrono::steady_clock::time_point> cache_measured;
  std::set<std::string> transcripts;
  std::map<std::string, float> transcription_progress;
  std::map<std::string, std::string> missing_media;  // media id to the stored path
  // Decoded sound by media id, and stretched renders by stretch key.
  audio::AudioBufferMap pcm;
  audio::AudioBufferMap stretched_pcm;
  // What the ingest worker found per media id.
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> picture_sizes;
  std::unordered_map<std::string, float> loudness;
  std::unordered_map<std::string, ingest::WaveformPeaks> waveforms;
  std::map<std::string, core::Transcript> transcript_by_source;
  // Media ids whose transcript cache file was looked for: once per run each, so that
  // a transcript made in an earlier session shows without reading the disk per edit.
  std::set<std::string> transcript_cache_checked;
  // What the Captions pane's source list last found in each transcript cache file.
  TranscriptCacheProbe transcript_cache_probe;
  // Opened thumbnail strips by media id, with their frames on the GPU.
  FilmstripCache filmstrip_cache;
};

struct CaptionState {
  core::CaptionPageSet pages = core::CaptionPageSet::create();
  // Raised each time `pages` is rebuilt.
  std::uint64_t pages_revision = 0;
  std::vector<core::NamedStyle> presets;
  core::CaptionPresetsFile presets_file;  // where saves of `presets` go
};

struct AnalysisState {
  audio::SilenceParams silence_params;
  std::vector<core::TimeRange> silence_ranges;  // drawn in red on the timeline
  audio::SilenceJob silence;
  log::WorkerSlot<std::vector<LoudnessGain>> loudness;
};

struct JobState {
  log::WorkerSlot<ingest::CacheReclaimStats> cache_reaper;
  // The cache folder's measurement for the Hub and the Cache page: a walk of a large
  // cache takes too long for a frame.
  log::WorkerSlot<std::uint64_t> cache_usage;
  std::optional<std::chrono::steady_clock::time_point> cache_reaper_started;
  UpdateCheck update;
  // Whether the ffmpeg program runs: asked once the first frame is up (the program
  // loads every library it has before it answers), absent while not asking.
  std::optional<ffmpeg::AvailabilityCheck> ffmpeg_check;
  bool ffmpeg_check_started = false;
  std::chrono::steady_clock::time_point last_recovery_snapshot;
  std::vector<RecoverableSnapshot> recoverable;
  std::optional<ExportJob> export_job;
  std::map<std::string, log::WorkerSlot<FilmstripOutcome>> filmstrips;  // by media id
  // Holds the strips' ffmpeg while the transport plays or an export runs (set once a frame).
  std::shared_ptr<ingest::FilmstripHold> filmstrip_hold = std::make_shared<ingest::FilmstripHold>();
  IngestChannels ingest;
  std::optional<log::Receiver<TranscriptionEvent>> transcription;
  // The worker's job end, cancel flag and thread; absent until the first transcription
  // of a run. Declared after its receiver so that it stops before the receiver goes.
  std::optional<transcribe::TranscribeWorker> transcriber;
  std::optional<ModelDownload> model_download;
  std::map<std::string, ProxyJob> proxies;  // by media id; one runs at a time
  // Cancelled jobs, never collected: dropped once ended, waited for when the App ends.
  std::vector<ProxyJob> cancelled_proxies;
  struct StretchJob {
    std::string key;
    log::WorkerSlot<std::expected<audio::SharedAudioBuffer, ingest::StretchJobError>> worker;
  };
  std::optional<StretchJob> stretch;
  ProjectOpenJob project_open;
};

struct Editor {
  // The editor as start-up leaves it ("Untitled" with "seq1", the keymap, the dock
  // layout, the decoder thread, settings, the recovery scan ...), without a window.
  [[nodiscard]] static std::unique_ptr<Editor> create(std::optional<std::string> media_path);

  Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  ~Editor();

  [[nodiscard]] const core::Project& project() const { return edit.history.current(); }
  // The active sequence; none when the stored index names no sequence of the project.
  [[nodiscard]] const core::Sequence* active_sequence() const noexcept { return ui::active_sequence(edit); }
  // The same sequence in a copy of the project that an edit is about to commit.
  [[nodiscard]] core::Sequence* active_sequence_in(core::Project& copy) const noexcept {
    return ui::active_sequence_in(edit, copy);
  }

  // The document, its history and what the commands work on (selection, playhead,
  // active sequence, dirty flag, status line, sequence end, play state, In and Out).
  // Edits run on it in place; its hooks, installed by the constructor, reach back
  // into this editor, which therefore never moves. Before a project is made or
  // opened it holds a project with no sequences.
  core::EditorState edit{core::Project{}};
  Transport transport{edit};
  DocumentState document;
  ViewState view;
  DecodingState decoding;
  MediaState media;
  CaptionState captions;
  PaneStates panes;
  AnalysisState analysis;
  JobState jobs;
  core::Keymap keymap;
  // A seam, not the device: none until the frame loop opens one, and then the
  // transport follows its clock (tests install one of their own).
  std::unique_ptr<AudioOutputPort> audio_output;
  TimelineTabState timeline_tab;

 protected:
  // The start-up steps that need no GPU, in their order; the App runs them after
  // building its pipelines.
  void start(std::optional<std::string> media_path);
};

// The timeline's selection: the edit state's clips and the document's active track.
[[nodiscard]] Selection selection_of(const core::EditorState& edit, const DocumentState& document);
void set_selection(core::EditorState& edit, DocumentState& document, Selection selection);

}  // namespace quarn::ui
