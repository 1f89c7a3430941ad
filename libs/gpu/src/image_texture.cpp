// Pictures for the GUI: one checked upload, the filtering the GUI's renderer relies on.
#include "quarn/gpu/image_texture.hpp"

#include <cstdint>

#include <fmt/core.h>

#include "objects.hpp"

namespace quarn::gpu {

// Every refusal returns before a texture exists. Errors met later, inside create_texture or
// write_texture, go to the device's report and not into the returned value.
std::expected<ImageTexture, Error> ImageTexture::upload(const Device& device, const RgbaBitmap& bitmap,
                                                        std::string_view label) {
  const auto refuse = [&](std::string why) {
    return std::unexpected(Error{ErrorKind::Validation, fmt::format("Texture \"{}\": {}", label, why)});
  };
  // Tested first because 0x5 with no pixels would pass the byte check below as 0 == 0.
  if (bitmap.width == 0 || bitmap.height == 0)
    return refuse(fmt::format("{}x{} holds no pixels", bitmap.width, bitmap.height));
  // Widened before multiplying: 40000x40000 needs 6400000000 bytes, more than 32 bits hold.
  const std::uint64_t bytes = std::uint64_t{bitmap.width} * bitmap.height * 4;
  if (bitmap.pixels.size() != bytes) {
    return refuse(
        fmt::format("{}x{} RGBA needs {} bytes, {} given", bitmap.width, bitmap.height, bytes, bitmap.pixels.size()));
  }
  device.state_->activate();
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // create_texture answers an oversized request with a report and a 1x1 texture, so the limit is
  // tested here to give the caller an error instead.
  if (bitmap.width > static_cast<std::uint32_t>(max_size) || bitmap.height > static_cast<std::uint32_t>(max_size)) {
    return refuse(fmt::format("{}x{} exceeds the device limit of {}", bitmap.width, bitmap.height, max_size));
  }
  ImageTexture out;
  out.texture_ = device.create_texture({.label = std::string(label),
                                        .size = {bitmap.width, bitmap.height, 1},
                                        .format = TextureFormat::Rgba8Unorm,
                                        .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst});
  const GLuint name = out.texture_.obj_->name;
  glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // GL repeats by default, which under linear filtering would blend the opposite edge into the
  // border.
  glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  device.queue().write_texture({&out.texture_, 0, {}}, std::as_bytes(bitmap.pixels), {0, bitmap.width * 4, 0},
                               {bitmap.width, bitmap.height, 1});
  return out;
}

void* ImageTexture::toolkit_id() const noexcept {
  // The GL name itself travels as the pointer value and must not be dereferenced. Its name dies
  // with the TextureObject.
  return texture_ ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture_.obj_->name)) : nullptr;
}

}  // namespace quarn::gpu
