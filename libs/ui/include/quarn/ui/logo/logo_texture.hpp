#pragma once
// The logo painted at any size: one OpenGL texture per pixel size, kept in a small
// cache that belongs to the toolkit context.

#include <cstdint>
#include <memory>
#include <string>

struct ImDrawList;
struct ImGuiContext;
struct ImVec2;

namespace quarn::ui {

// An OpenGL texture of the window's context, deleted with its last handle.
class LogoTexture {
 public:
  // Takes ownership of `name` (0 for none, as tests use).
  LogoTexture(std::uint32_t name, std::uint32_t width, std::uint32_t height);
  LogoTexture(const LogoTexture&) = delete;
  LogoTexture& operator=(const LogoTexture&) = delete;
  ~LogoTexture();

  [[nodiscard]] std::uint32_t name() const noexcept { return name_; }
  [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
  [[nodiscard]] std::uint32_t height() const noexcept { return height_; }
  // "quarn_logo_{w}x{h}", also the texture's label for OpenGL debuggers.
  [[nodiscard]] std::string label() const;

 private:
  std::uint32_t name_;
  std::uint32_t width_;
  std::uint32_t height_;
};

using LogoTextureHandle = std::shared_ptr<const LogoTexture>;

// The cache "quarn_logo_cache" of `context`: at most eight sizes; storing a ninth
// empties it first, so steady resizing cannot keep textures alive without bound.
[[nodiscard]] LogoTextureHandle logo_cache_get(ImGuiContext* context, std::uint32_t width, std::uint32_t height);
void logo_cache_put(ImGuiContext* context, std::uint32_t width, std::uint32_t height, LogoTextureHandle texture);
[[nodiscard]] std::size_t logo_cache_size(ImGuiContext* context);

// Paints the logo fitted and centred into the rectangle [min, max] (points) of the
// current context; nothing when the rectangle is 1 point wide or high or less.
// Needs the toolkit's OpenGL renderer on the current context.
void logo_texture(ImDrawList* painter, const ImVec2& min, const ImVec2& max);

// The pixel size `logo_texture` uses for a fitted size in points.
[[nodiscard]] std::uint32_t logo_pixels(float points, float pixels_per_point) noexcept;

}  // namespace quarn::ui
