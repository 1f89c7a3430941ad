#pragma once
// The frames of the opened thumbnail strips already on the GPU, for the timeline's
// clips and the Media Bin's tiles; owned by the App's rendering state. UI thread
// only. A frame is decoded and uploaded when first asked for, at most four per pass
// (the rest wait for a later pass, which is asked for), and at most 256 textures are
// kept: at the start of a pass the textures of strips gone or replaced go, then the
// least recently used.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>

#include "quarn/core/value/time.hpp"
#include "quarn/gpu/image_texture.hpp"
#include "quarn/ui/paint/texture_upload.hpp"
#include "quarn/ui/timeline/filmstrip_cache.hpp"

namespace quarn::ui {

inline constexpr std::uint32_t kThumbUploadsPerPass = 4;
inline constexpr std::size_t kMaxThumbTextures = 256;

class FilmstripTextures {
 public:
  struct CachedTexture {
    gpu::ImageTexture texture;
    std::uint64_t last_used = 0;
  };
  struct Frames {
    std::uint64_t serial = 0;  // the strip's the textures were made from
    std::unordered_map<std::uint32_t, CachedTexture> textures;
  };

  // Without strips or upload: no textures.
  FilmstripTextures() = default;
  // The strips stay the caller's and must outlive this.
  FilmstripTextures(TextureUpload upload, const FilmstripCache& strips)
      : upload_(std::move(upload)), strips_(&strips) {}

  [[nodiscard]] const ingest::ThumbStrip* strip(const std::string& media_id) const {
    return strips_ != nullptr ? strips_->strip(media_id) : nullptr;
  }

  // Every consumer calls this before asking for textures; only the first call of a
  // pass (the toolkit's frame number) counts.
  void begin_pass(std::uint64_t pass);
  void begin_pass() { begin_pass(static_cast<std::uint64_t>(ImGui::GetFrameCount())); }

  // The texture of the frame of the strip that shows the source-local time; uploads
  // it when the pass has uploads left, else asks for a repaint. None as well when the
  // id has no strip or the frame does not decode or upload.
  [[nodiscard]] std::optional<ImTextureID> texture(const std::string& media_id, core::Time time);

  [[nodiscard]] std::size_t texture_count() const;
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }
  [[nodiscard]] std::uint32_t uploads_left() const noexcept { return uploads_left_; }
  [[nodiscard]] std::optional<std::uint64_t> last_pass() const noexcept { return last_pass_; }
  [[nodiscard]] const Frames* frames(const std::string& media_id) const;

  // How a deferred upload asks for another pass; the shell's request by default.
  std::function<void()> request_repaint;

 private:
  void drop_stale_strips();

  TextureUpload upload_;
  const FilmstripCache* strips_ = nullptr;
  std::optional<std::uint64_t> last_pass_;
  std::unordered_map<std::string, Frames> frames_;
  std::uint64_t generation_ = 0;
  std::uint32_t uploads_left_ = 0;
};

}  // namespace quarn::ui
