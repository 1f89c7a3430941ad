#pragma once
// The opened thumbnail strips of the media bin and the frames of them already on the
// GPU, for the timeline's clips and the Media Bin's tiles. UI thread only. A frame is
// decoded and uploaded when first asked for, at most four per pass (the rest wait for
// a later pass, which is asked for), and at most 256 textures are kept: the least
// recently used go at the start of a pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>

#include "quarn/core/value/time.hpp"
#include "quarn/ingest/thumb_strip.hpp"

namespace quarn::ui {

inline constexpr std::uint32_t kThumbUploadsPerPass = 4;
inline constexpr std::size_t kMaxThumbTextures = 256;

// An OpenGL texture of the current context, deleted with its last owner.
class ThumbTexture {
 public:
  ThumbTexture(std::uint32_t name, std::uint32_t width, std::uint32_t height) noexcept
      : name_(name), width_(width), height_(height) {}
  ThumbTexture(const ThumbTexture&) = delete;
  ThumbTexture& operator=(const ThumbTexture&) = delete;
  ~ThumbTexture();

  [[nodiscard]] std::uint32_t name() const noexcept { return name_; }
  [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
  [[nodiscard]] std::uint32_t height() const noexcept { return height_; }
  [[nodiscard]] ImTextureID id() const noexcept;

 private:
  std::uint32_t name_;
  std::uint32_t width_, height_;
};

class FilmstripCache {
 public:
  struct CachedTexture {
    std::shared_ptr<ThumbTexture> texture;
    std::uint64_t last_used = 0;
  };
  struct Entry {
    ingest::ThumbStrip strip;
    std::unordered_map<std::uint32_t, CachedTexture> textures;
  };

  // Replaces any entry under the id, with its textures.
  void insert(const std::string& media_id, ingest::ThumbStrip strip);
  [[nodiscard]] const ingest::ThumbStrip* strip(const std::string& media_id) const;
  [[nodiscard]] bool contains(const std::string& media_id) const { return strips_.contains(media_id); }

  // Every consumer calls this before asking for textures; only the first call of a
  // pass (the toolkit's frame number) counts.
  void begin_pass(std::uint64_t pass);
  void begin_pass() { begin_pass(static_cast<std::uint64_t>(ImGui::GetFrameCount())); }

  // The texture of the frame of the strip that shows the source-local time; uploads
  // it when the pass has uploads left, else asks for a repaint. None as well when the
  // id has no strip or the frame does not decode.
  [[nodiscard]] std::optional<ImTextureID> texture(const std::string& media_id, core::Time time);

  [[nodiscard]] std::size_t texture_count() const;
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }
  [[nodiscard]] std::uint32_t uploads_left() const noexcept { return uploads_left_; }
  [[nodiscard]] std::optional<std::uint64_t> last_pass() const noexcept { return last_pass_; }
  [[nodiscard]] const Entry* entry(const std::string& media_id) const;

  // How a deferred upload asks for another pass; the shell's request by default.
  std::function<void()> request_repaint;

 private:
  std::optional<std::uint64_t> last_pass_;
  std::unordered_map<std::string, Entry> strips_;
  std::uint64_t generation_ = 0;
  std::uint32_t uploads_left_ = 0;
};

// The cache's texture for a clip or tile at a source-local time.
[[nodiscard]] std::optional<ImTextureID> timeline_thumb_texture(FilmstripCache& cache, const std::string& media_id,
                                                                core::Time time);

}  // namespace quarn::ui
