#pragma once
// The application object: owned by the windowing shell, updated once per frame on
// the UI thread.

#include <chrono>
#include <cstdint>
#include <expected>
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
#include "quarn/core/edit/history.hpp"
#include "quarn/core/input/keymap.hpp"
#include "quarn/core/settings/settings.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/gpu/gpu.hpp"
#include "quarn/ingest/cache_reaper.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/render/canvas/preview_canvas.hpp"
#include "quarn/render/frame_renderer.hpp"
#include "quarn/render/overlay_pipeline.hpp"
#include "quarn/render/text_renderer.hpp"
#include "quarn/ui/app/app_error.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/captions.hpp"
#include "quarn/ui/app/document_helpers.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/jobs.hpp"
#include "quarn/ui/app/playback_pacing.hpp"
#include "quarn/ui/app/recovery.hpp"
#include "quarn/ui/app/transport.hpp"
#include "quarn/ui/app/update_check.hpp"
#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/shell/render_state.hpp"
#include "quarn/ui/shell/repaint.hpp"
#include "quarn/ui/timeline/tab_state.hpp"
#include "quarn/ui/timeline/view_state.hpp"
#include "quarn/ui/widgets/gesture.hpp"
#include "quarn/video/async_source.hpp"

namespace quarn::ui {

// The GPU the shell chose, as the application sees it.
struct GpuContext {
  std::string adapter_name;  // GL_RENDERER
  std::string backend;       // "Gl" on this build
  gpu::Device device;
  gpu::Queue queue;
};

// What the shell offers the application factory once its window exists.
struct CreationContext {
  // None when the shell has no GPU device (no OpenGL context on the window).
  std::optional<RenderState> render_state;
};

struct DocumentState {
  std::optional<core::UndoHistory> history;  // holds the current project
  std::size_t active_sequence = 0;
  bool dirty = false;
  std::optional<std::filesystem::path> project_path;  // the file opened or last saved
  bool quit_confirmed = false;
  std::vector<std::pair<std::size_t, core::Clip>> clipboard;  // clips with their track index
  Selection selection;
};

enum class SettingsSection : std::uint8_t { Playback, Window, Cache, Shortcuts, Updates, Legal };

struct DialogFlags {
  bool unsaved_changes = false, disarm_keyframes = false, discard_changes = false, settings = false,
       update_dialog = false, hub = false, recover = false, about = false;
};

enum class PreviewTool { Move, Crop };

struct ViewState {
  DockLayout dock;
  TimelineViewState timeline;
  float timeline_width = 1200.0f;
  float captions_text_width = 260.0f;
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
  enum class TitlebarMode { Custom, Native } titlebar = TitlebarMode::Custom;
  bool diagnostics_shown = false;
  DialogFlags dialogs;
  // Pending requests of dialogs and the dock.
  bool disarm_request = false;
  std::optional<int> pending_project_action;
  std::optional<Pane> pending_close_tab;
  CloseOthersRequest pending_close_others;
  bool layout_reset_requested = false;
  std::optional<ScreenRect> media_bin_rect;
  LibraryPage library_page = LibraryPage::Art;
  DockInteraction dock_interaction;  // transient, never stored
  // Drawn in place of the dock when set: only the driver build sets it, to time the
  // editor's frames against the same frames without the dock and its panes.
  std::function<void()> dock_stand_in;
  std::optional<core::ShortcutAction> capturing_shortcut;
  std::optional<std::string> shortcut_message;
  SettingsSection settings_section = SettingsSection::Playback;
  bool show_safe_areas = false;  // for this run only
  std::optional<std::string> drop_target, drop_hint;
  int frames_drawn = 0;  // up to 3
  // Where the timeline was last drawn, in points from the window's top-left corner;
  // none when not drawn.
  std::optional<ScreenRect> timeline_rect;
  bool files_hovering = false;
  std::optional<PendingProjectAction> pending_action;
  // The drag in progress in the Sequence & Export pane, one undo step per drag.
  GestureTracker export_gesture;
};

// The UI context the decoder thread asks for a repaint through; empty until the
// first frame hands one over.
struct UiContextCell {
  std::mutex mutex;
  std::function<void()> request_repaint;
};

// One clip the preview composes, as it stood when composed.
struct PreviewLayerKey {
  core::Clip clip;
  std::size_t track = 0;
  std::uint32_t lane = 0;
  friend bool operator==(const PreviewLayerKey&, const PreviewLayerKey&) = default;
};

// What the preview's picture is made of. Not the document's revision: a drag
// elsewhere on the timeline changes that on every frame and leaves the picture as it
// was (preview_frame_key.cpp).
struct PreviewFrameKey {
  std::vector<PreviewLayerKey> layers;
  std::vector<core::MediaItem> stills;  // the media items of the still clips among them
  std::uint32_t target_width = 0, target_height = 0;
  const void* frame_store = nullptr;
  // Pictures the store has taken in: a late picture for the playhead renders again.
  std::uint64_t frames_inserted = 0;
  std::size_t sequence = 0;
  core::Time playhead;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PreviewFrameKey&, const PreviewFrameKey&) = default;
};

// ImTextureID of the toolkit, without its header here.
using ImTextureHandle = void*;

struct RenderingState {
  std::optional<render::FrameRenderer> preview;
  std::optional<render::OverlayPipeline> overlays;
  std::optional<render::TextRenderer> text;
  std::unique_ptr<video::AsyncFrameSource> decoder;
  std::shared_ptr<UiContextCell> ui_context = std::make_shared<UiContextCell>();
  // The last rendered preview frame; reused while its key stays.
  std::optional<PreviewFrameKey> frame_key;
  bool frame_valid = false;
  std::uint64_t renders = 0;
  std::uint64_t rebuilds = 0;                 // render targets built for a new size
  ImTextureHandle preview_texture = nullptr;  // the target's GL name as the toolkit's texture id
  PlaybackPacing pacing;
};

struct MediaState {
  std::set<std::string> open_sources, pcm_buffers, filmstrips, ready_proxies, active_proxies;  // by source path
  std::unordered_map<std::string, std::string> proxy_sources;  // media id to source file
  core::settings::ProxySettings proxy;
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
};

struct CaptionState {
  CaptionPageSet pages = CaptionPageSet::create();
  std::vector<NamedStyle> presets;
};

struct AnalysisState {
  audio::SilenceParams silence_params;
  std::vector<core::TimeRange> silence_ranges;  // drawn in red on the timeline
  audio::SilenceJob silence;
  log::WorkerSlot<std::vector<LoudnessGain>> loudness;
};

struct JobState {
  log::WorkerSlot<ingest::CacheReclaimStats> cache_reaper;
  std::optional<std::chrono::steady_clock::time_point> cache_reaper_started;
  UpdateCheck update;
  std::chrono::steady_clock::time_point last_recovery_snapshot;
  std::vector<RecoverableSnapshot> recoverable;
  std::optional<ExportJob> export_job;
  std::map<std::string, log::WorkerSlot<FilmstripOutcome>> filmstrips;  // by source path
  IngestChannels ingest;
  std::optional<log::Receiver<TranscriptionEvent>> transcription;
  std::optional<ModelDownload> model_download;
  std::map<std::pair<std::string, std::uint32_t>, ProxyJob> proxies;  // by source path and chunk
  struct StretchJob {
    std::string key;
    log::WorkerSlot<std::optional<audio::SharedAudioBuffer>> worker;
  };
  std::optional<StretchJob> stretch;
};

class App {
 public:
  // Builds the application on the UI thread, once per process.
  [[nodiscard]] static std::expected<std::unique_ptr<App>, AppError> create(std::optional<std::string> media_path,
                                                                            GpuContext gpu, RenderState render);
  // Refuses to start without a render state, else builds the GpuContext and calls `create`.
  [[nodiscard]] static std::expected<std::unique_ptr<App>, AppError> from_creation_context(
      std::optional<std::string> media_path, std::optional<RenderState> render_state);

  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // One frame, inside the toolkit's frame; says when the next one is wanted.
  Repaint update(const FrameInput& input);

  [[nodiscard]] const GpuContext& gpu() const noexcept { return gpu_; }
  [[nodiscard]] const core::Project& project() const { return document.history->current(); }

  Transport transport;
  DocumentState document;
  ViewState view;
  RenderingState rendering;
  MediaState media;
  CaptionState captions;
  AnalysisState analysis;
  JobState jobs;
  std::string status;
  core::Keymap keymap;
  std::unique_ptr<AudioOutputPort> audio_output;  // none: the transport runs on wall time
  TimelineTabState timeline_tab;

 private:
  App(GpuContext gpu, RenderState render);

  GpuContext gpu_;
  RenderState render_;
};

// The factory the shell calls once its window and GPU device exist. A failure is
// written to standard error as "quarn: startup failed: {}" and returned.
[[nodiscard]] std::expected<std::unique_ptr<App>, AppError> create_app(CreationContext& context,
                                                                       std::optional<std::string> media_path);

}  // namespace quarn::ui
