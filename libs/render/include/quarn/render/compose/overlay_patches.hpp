#pragma once
// The overlays of a frame whose bottom picture passes through, as pictures of their
// own: each title, art or still layer and the caption layer drawn alone, the way
// composition draws it, over transparent black on the GPU and read back as the
// premultiplied pixels of the smallest rectangle it touched. Blended in order over
// the picture's planes, they give the composed frame without composing it, and leave
// every pixel they do not touch as it was.
//
// Drawing and reading back cost far more than the blend, and titles and captions
// change rarely, so each layer's patch is kept by what its picture depends on at the
// frame's time (its clip with the transform, crop and motion state there; the caption
// page and the emphasised word). A layer that animates only misses every frame.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <quarn/core/document/effects.hpp>
#include <quarn/render/captions/caption_layer.hpp>
#include <quarn/render/compose/compose.hpp>
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/render_error.hpp>

namespace quarn::render {

// Premultiplied RGBA8 rows of `width` x 4 bytes, placed at (x, y) in the frame; empty
// when the layer drew nothing.
struct OverlayPatch {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
using SharedOverlayPatch = std::shared_ptr<const OverlayPatch>;

// The smallest rectangle of a premultiplied RGBA8 image (rows of width x 4 bytes)
// that holds every pixel that is not all zero, copied out; empty when there is none.
[[nodiscard]] OverlayPatch crop_to_touched(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height);

struct OverlayFrame {
  std::vector<SharedOverlayPatch> patches;  // drawing order, the caption layer last
  FrameStats stats;
};

class OverlayPatches {
 public:
  // Patches kept at most, and their pixels' bytes; the least recently used goes
  // first, and the newest is kept whatever its size.
  static constexpr std::size_t kCapacity = 16;
  static constexpr std::uint64_t kByteBudget = 64ull << 20;

  // InvalidDimensions when width or height is 0.
  [[nodiscard]] static std::expected<OverlayPatches, RenderError> create(const GpuContext& gpu, std::uint32_t width,
                                                                         std::uint32_t height);

  // The patches of the titles, art and stills among `layers` (media layers are skipped)
  // and of the caption layer at `t`. The stats count what composition would: a layer
  // whose picture cannot be prepared and a skipped caption page count missing.
  [[nodiscard]] std::expected<OverlayFrame, RenderError> at(OverlayPipeline& overlays, TextRenderer& text,
                                                            const GpuContext& gpu, const core::MediaBin& media_bin,
                                                            core::Time t, std::span<const VisibleLayer> layers,
                                                            const CaptionLayer& captions);

  // Layers drawn and read back so far.
  std::uint64_t renders = 0;

 private:
  struct Key {
    const core::Clip* clip = nullptr;  // none for the caption layer
    core::Transform transform;
    core::Rect crop;
    core::MotionState motion;
    CaptionContent caption;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Entry {
    Key key;
    SharedOverlayPatch patch;
    std::uint64_t used = 0;
  };

  const SharedOverlayPatch* find(const Key& key);
  void keep(const Key& key, SharedOverlayPatch patch);
  void clear_canvas(const GpuContext& gpu);
  [[nodiscard]] std::expected<SharedOverlayPatch, RenderError> read_canvas(const GpuContext& gpu);

  FrameRenderer canvas_;
  gpu::Buffer readback_;
  std::vector<Entry> entries_;
  std::uint64_t kept_bytes_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace quarn::render
