#pragma once
// A picture on the GPU for the GUI to show: straight-alpha RGBA8 uploaded once,
// filtered linearly and clamped at its edges by the texture itself, since the GUI
// toolkit's OpenGL backend samples with no sampler object bound.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include <quarn/gpu/error.hpp>
#include <quarn/gpu/gpu.hpp>

namespace quarn::gpu {

// width x height RGBA8 texels, top row first, rows tightly packed.
struct RgbaBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

// A handle like the layer's others: copies share the texture, the last one deletes it.
class ImageTexture {
 public:
  // Validation when the bitmap is empty, its pixels are not width x height x 4 bytes
  // or it is larger than the device allows; nothing reaches the error handler then.
  // `label` names the texture for GPU debuggers and in the layer's messages.
  [[nodiscard]] static std::expected<ImageTexture, Error> upload(const Device& device, const RgbaBitmap& bitmap,
                                                                 std::string_view label);

  ImageTexture() = default;
  explicit operator bool() const noexcept { return static_cast<bool>(texture_); }
  [[nodiscard]] std::uint32_t width() const noexcept { return texture_ ? texture_.width() : 0; }
  [[nodiscard]] std::uint32_t height() const noexcept { return texture_ ? texture_.height() : 0; }
  [[nodiscard]] const Texture& texture() const noexcept { return texture_; }
  // The texture in the form the GUI toolkit takes as a texture id (its OpenGL
  // backend's texture name as a pointer); null for an empty handle.
  [[nodiscard]] void* toolkit_id() const noexcept;

 private:
  Texture texture_;
};

}  // namespace quarn::gpu
