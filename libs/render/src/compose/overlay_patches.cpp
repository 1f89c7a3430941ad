// Overlay layers drawn alone onto a transparent canvas, read back, cropped and kept.
#include <algorithm>
#include <chrono>
#include <cstring>

#include <quarn/render/compose/overlay_patches.hpp>

namespace quarn::render {
namespace {

// Renders overlays and captions one at a time onto a transparent canvas and hands each out as a
// cropped block of pixels. For each layer, at() builds a key from the values that decide its look
// and asks find for a kept patch; on a miss it clears the canvas, draws, reads the pixels back,
// crops them and stores the result. One canvas and one read-back buffer serve all renders, so a
// render must be read before the next clear. Patches are shared pointers, so a frame may hold one
// that the store has since dropped.
bool row_is_clear(const std::uint8_t* row, std::size_t bytes) {
  std::uint64_t any = 0;
  for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    // Copied through memcpy because a row need not start on an 8-byte boundary.
    std::memcpy(&word, row + i, 8);
    any |= word;
  }
  // Takes the bytes after the last whole word: a row of 5 pixels is 20 bytes, two words and 4
  // bytes more.
  for (std::size_t i = bytes / 8 * 8; i < bytes; ++i) any |= row[i];
  return any == 0;
}

bool pixel_is_clear(const std::uint8_t* p) { return (p[0] | p[1] | p[2] | p[3]) == 0; }

}  // namespace

// Finds the smallest box around all pixels with a nonzero byte; right and bottom are exclusive.
// Pixels 3 to 5 in row 2 and 4 to 9 in row 3 give left 3, top 2, width 7 and height 2. A buffer
// too short for the size, or an untouched canvas, gives a patch of width 0.
OverlayPatch crop_to_touched(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * 4;
  if (width == 0 || rgba.size() < stride * height) return {};
  std::uint32_t top = height, bottom = 0, left = width, right = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + y * stride;
    // The two scans below have no bounds check of their own: they stop only because a row that
    // gets past this line holds a touched pixel.
    if (row_is_clear(row, stride)) continue;
    top = std::min(top, y);
    bottom = y + 1;
    std::uint32_t x0 = 0;
    while (pixel_is_clear(row + std::size_t{x0} * 4)) ++x0;
    std::uint32_t x1 = width;
    while (pixel_is_clear(row + std::size_t{x1 - 1} * 4)) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
  }
  if (top >= bottom) return {};
  OverlayPatch patch{left, top, right - left, bottom - top, {}};
  const std::size_t patch_stride = std::size_t{patch.width} * 4;
  patch.rgba.resize(patch_stride * patch.height);
  for (std::uint32_t y = 0; y < patch.height; ++y)
    std::memcpy(patch.rgba.data() + y * patch_stride, rgba.data() + (y + top) * stride + std::size_t{left} * 4,
                patch_stride);
  return patch;
}

std::expected<OverlayPatches, RenderError> OverlayPatches::create(const GpuContext& gpu, std::uint32_t width,
                                                                  std::uint32_t height) {
  // The canvas is only drawn on by the overlay and text pipelines: its own video
  // pipeline is compiled only if something ever draws a picture with it.
  auto canvas = FrameRenderer::create(gpu, width, height, gpu::TextureFormat::Rgba8Unorm, PipelineBuild::deferred);
  if (!canvas) return std::unexpected(canvas.error());
  OverlayPatches p;
  p.canvas_ = std::move(*canvas);
  p.readback_ = gpu.device.create_buffer({"overlay_patch_readback", std::uint64_t{width} * height * 4,
                                          gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  return p;
}

// A null return means the key is unknown, while a pointer to a null patch means the layer is known
// to draw nothing. The pointer leads into entries_ and is valid only until keep next changes it.
// Each hit renews the entry's age.
const SharedOverlayPatch* OverlayPatches::find(const Key& key) {
  for (Entry& e : entries_) {
    if (e.key == key) {
      e.used = ++clock_;
      return &e.patch;
    }
  }
  return nullptr;
}

// Drops the least recently used entries until both the count and the byte budget allow the new
// one. A patch larger than the whole budget empties the store and is still kept. Keys are not
// checked for duplicates, so call this only after find has missed.
void OverlayPatches::keep(const Key& key, SharedOverlayPatch patch) {
  const auto bytes = [](const SharedOverlayPatch& p) -> std::uint64_t { return p ? p->rgba.size() : 0; };
  const std::uint64_t adding = bytes(patch);
  while (!entries_.empty() && (entries_.size() >= kCapacity || kept_bytes_ + adding > kByteBudget)) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // Subtracted before the erase, which invalidates oldest; kept_bytes_ must stay the sum over
    // entries_.
    kept_bytes_ -= bytes(oldest->patch);
    entries_.erase(oldest);
  }
  kept_bytes_ += adding;
  entries_.push_back({key, std::move(patch), ++clock_});
}

// The pass draws nothing; its load operation does the clearing. Zero in all four channels is what
// crop_to_touched takes as untouched.
void OverlayPatches::clear_canvas(const GpuContext& gpu) {
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  encoder
      .begin_render_pass(
          {"overlay_patch_clear", {{&canvas_.target_view, gpu::LoadOp::clear({0, 0, 0, 0}), gpu::StoreOp::Store}}})
      .end();
  gpu.queue.submit(encoder.finish());
}

std::expected<SharedOverlayPatch, RenderError> OverlayPatches::read_canvas(const GpuContext& gpu) {
  const std::uint32_t w = canvas_.width, h = canvas_.height;
  const std::uint64_t size = std::uint64_t{w} * h * 4;
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  encoder.copy_texture_to_buffer({&canvas_.target, 0, {}}, {&readback_, {0, w * 4, h}}, {w, h, 1});
  const gpu::SubmissionIndex submission = gpu.queue.submit(encoder.finish());
  // Shared with the callback, which may run after a wait that gave up.
  auto outcome = std::make_shared<std::optional<std::expected<void, gpu::Error>>>();
  readback_.map_async(gpu::MapMode::Read, 0, size,
                      [outcome](std::expected<void, gpu::Error> r) { *outcome = std::move(r); });
  if (!gpu.device.wait(submission, std::chrono::seconds(kReadBackTimeoutSeconds)))
    return std::unexpected(RenderError::gpu_wait_timeout());
  // The wait can succeed without the callback having run, so an empty outcome is a failure of its
  // own.
  if (!outcome->has_value()) {
    return std::unexpected(
        RenderError::buffer_map_failed({gpu::ErrorKind::BufferMap, "the overlay's read-back did not complete"}));
  }
  if (!**outcome) return std::unexpected(RenderError::buffer_map_failed((**outcome).error()));
  const std::span<const std::byte> mapped = readback_.get_mapped_range(0, size);
  if (mapped.size() != size) {
    // Unmapped on this path too, since a buffer left mapped cannot be the target of the next copy.
    readback_.unmap();
    return std::unexpected(
        RenderError::buffer_map_failed({gpu::ErrorKind::BufferMap, "the mapped range is not readable"}));
  }
  // The crop copies the pixels out, so it has to come before the unmap that ends the mapped range.
  OverlayPatch patch = crop_to_touched({reinterpret_cast<const std::uint8_t*>(mapped.data()), mapped.size()}, w, h);
  readback_.unmap();
  ++renders;
  return std::make_shared<const OverlayPatch>(std::move(patch));
}

std::expected<OverlayFrame, RenderError> OverlayPatches::at(OverlayPipeline& overlays, TextRenderer& text,
                                                            const GpuContext& gpu, const core::MediaBin& media_bin,
                                                            core::Time t, std::span<const VisibleLayer> layers,
                                                            const CaptionLayer& captions) {
  OverlayFrame out;
  const std::uint32_t w = canvas_.width, h = canvas_.height;
  const auto add = [&](SharedOverlayPatch patch) {
    ++out.stats.layers_drawn;
    ++out.stats.overlays_drawn;
    // A layer can be drawn and still touch no pixel, for instance when it lies off the canvas; it
    // is counted but adds no patch.
    if (patch->width != 0) out.patches.push_back(std::move(patch));
  };
  const auto render = [&](const Key& key, auto&& draw) -> std::expected<void, RenderError> {
    if (const SharedOverlayPatch* kept = find(key)) {
      if (*kept) add(*kept);
      return {};
    }
    clear_canvas(gpu);
    switch (draw()) {
      // The export decodes its stills itself, so a pending one is only missing here.
      case OverlayDrawn::Pending:
      // Not kept, so the layer is tried again the next time it is asked for.
      case OverlayDrawn::Missing: ++out.stats.frames_missing; return {};
      // Kept as no patch at all, so that it is not drawn again.
      case OverlayDrawn::Nothing: keep(key, nullptr); return {};
      case OverlayDrawn::Drawn: break;
    }
    auto patch = read_canvas(gpu);
    if (!patch) return std::unexpected(patch.error());
    keep(key, *patch);
    add(std::move(*patch));
    return {};
  };

  for (const VisibleLayer& layer : layers) {
    const core::Clip& clip = *layer.clip;
    if (clip.media()) continue;
    // Equal values give an equal key, so a title that stands still is read back once and reused
    // while it is kept. A moving one gets a new key for each changed state.
    const Key key{&clip,
                  clip.transform.value_at(layer.clip_time),
                  clip.crop.value_at(layer.clip_time),
                  core::evaluate_motion_effects(clip.effects, layer.clip_time, clip.timeline_duration()),
                  {}};
    // Passes false for first because clear_canvas has already emptied the canvas; the draw call
    // must not clear it again with its own colour.
    auto done =
        render(key, [&] { return draw_overlay_clip(canvas_, overlays, text, gpu, media_bin, layer, w, h, false); });
    // A read-back error ends the whole frame, unlike a missing picture, which is only counted.
    if (!done) return std::unexpected(done.error());
  }
  // Captions come after the layers so that their patch is last in out.patches, on top of the
  // others.
  const CaptionContent caption = captions.content_at(t);
  if (caption.page != nullptr) {
    Key key;
    // The clip fields stay at their defaults, so only the caption content tells one caption key
    // from another.
    key.caption = caption;
    auto done = render(key, [&] {
      switch (captions.draw(canvas_, gpu, overlays, text, t, w, h, false)) {
        case CaptionDrawn::Drawn: return OverlayDrawn::Drawn;
        case CaptionDrawn::Skipped: return OverlayDrawn::Missing;
        case CaptionDrawn::Nothing: break;
      }
      return OverlayDrawn::Nothing;
    });
    if (!done) return std::unexpected(done.error());
  }
  return out;
}

}  // namespace quarn::render
