#pragma once
// How the UI's texture caches put a picture on the GPU. The App's caches upload on
// its device; tests without a GPU hand in an upload that counts its calls and makes
// empty textures.

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include <imgui.h>

#include "quarn/gpu/image_texture.hpp"

namespace quarn::ui {

using TextureUpload =
    std::function<std::expected<gpu::ImageTexture, gpu::Error>(const gpu::RgbaBitmap& bitmap, std::string_view label)>;

[[nodiscard]] TextureUpload upload_on(gpu::Device device);

// Which upload made the texture that `id` names now, counted over the process: a
// texture's id may be taken by a later upload with other pixels, so drawing from a
// copy of a frame must know more than the id. Ids that no upload of upload_on made
// (the font atlas) answer 0. A texture whose pixels change under its id tells it here.
[[nodiscard]] std::uint64_t texture_generation(ImTextureID id);
void note_texture_upload(ImTextureID id);

}  // namespace quarn::ui
