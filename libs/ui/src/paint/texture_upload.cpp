#include "quarn/ui/paint/texture_upload.hpp"

#include <atomic>
#include <utility>

namespace quarn::ui {

namespace {

// Uploads come from the UI thread, but a relaxed atomic costs nothing and makes the
// count safe wherever a cache uploads from.
std::atomic<std::uint64_t> g_generation{0};

}  // namespace

TextureUpload upload_on(gpu::Device device) {
  return [device = std::move(device)](const gpu::RgbaBitmap& bitmap, std::string_view label) {
    bump_texture_generation();
    return gpu::ImageTexture::upload(device, bitmap, label);
  };
}

std::uint64_t texture_generation() noexcept { return g_generation.load(std::memory_order_relaxed); }

void bump_texture_generation() noexcept { g_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace quarn::ui
