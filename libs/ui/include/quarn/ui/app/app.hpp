#pragma once
// The application object: owned by the windowing shell, updated once per frame on
// the UI thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "quarn/core/captions/pages.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/gpu/gpu.hpp"
#include "quarn/render/frame_renderer.hpp"
#include "quarn/render/overlay/overlay_pipeline.hpp"
#include "quarn/render/text/text_renderer.hpp"
#include "quarn/ui/app/app_error.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/logo/logo_texture.hpp"
#include "quarn/ui/panes/library/art_tiles.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/shell/render_state.hpp"
#include "quarn/ui/shell/repaint.hpp"
#include "quarn/ui/timeline/filmstrip_textures.hpp"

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
  // Stills the still loader has decoded: a still that was pending is drawn on arrival.
  std::uint64_t stills_arrived = 0;
  std::size_t sequence = 0;
  core::Time playhead;
  std::uint32_t width = 0, height = 0;
  // What the caption layer draws at the playhead: none when captions are off or no
  // page is there.
  std::optional<core::CaptionPage> caption_page;
  core::CaptionStyle caption_style;
  friend bool operator==(const PreviewFrameKey&, const PreviewFrameKey&) = default;
};

// ImTextureID of the toolkit, without its header here.
using ImTextureHandle = void*;

struct RenderingState {
  std::optional<render::FrameRenderer> preview;
  std::optional<render::OverlayPipeline> overlays;
  std::optional<render::TextRenderer> text;
  // The last rendered preview frame; reused while its key stays.
  std::optional<PreviewFrameKey> frame_key;
  bool frame_valid = false;
  // The last composition is not yet the whole picture: it left out a still that its
  // loader was decoding, or drew a layer from the last picture of another time while
  // the exact one decodes. Either composes again when the picture lands.
  bool pictures_pending = false;
  std::uint64_t renders = 0;
  std::uint64_t rebuilds = 0;                 // render targets built for a new size
  ImTextureHandle preview_texture = nullptr;  // the target's GL name as the toolkit's texture id
  // The pictures the panes show, uploaded on first use on the App's device.
  LogoTextures logos;
  ArtTileTextures art_tiles;
  FilmstripTextures filmstrips;  // of the model's opened strips
};

// The editor model with what needs the GPU: the preview's renderer, its overlay and
// text pipelines and its texture, and the textures of the logo, art tiles and
// filmstrips.
class App : public Editor {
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

  RenderingState rendering;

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
