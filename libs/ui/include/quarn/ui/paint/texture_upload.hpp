#pragma once
// How the UI's texture caches put a picture on the GPU. The App's caches upload on
// its device; tests without a GPU hand in an upload that counts its calls and makes
// empty textures.

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "quarn/gpu/image_texture.hpp"

namespace quarn::ui {

using TextureUpload =
    std::function<std::expected<gpu::ImageTexture, gpu::Error>(const gpu::RgbaBitmap& bitmap, std::string_view label)>;

[[nodiscard]] TextureUpload upload_on(gpu::Device device);

// Bumped by every upload of upload_on: a texture's id may be reused by a later upload
// with other pixels, so drawing from a copy of a frame must also know this.
[[nodiscard]] std::uint64_t texture_generation() noexcept;
void bump_texture_generation() noexcept;

}  // namespace quarn::ui
