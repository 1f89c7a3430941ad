#include "quarn/ui/paint/texture_upload.hpp"

#include <utility>

namespace quarn::ui {

TextureUpload upload_on(gpu::Device device) {
  return [device = std::move(device)](const gpu::RgbaBitmap& bitmap, std::string_view label) {
    return gpu::ImageTexture::upload(device, bitmap, label);
  };
}

}  // namespace quarn::ui
