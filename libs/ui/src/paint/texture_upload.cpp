#include "quarn/ui/paint/texture_upload.hpp"

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace quarn::ui {

namespace {

// Caches upload from the UI thread; the lock keeps a stray upload elsewhere safe.
std::mutex g_mutex;
std::uint64_t g_uploads = 0;
std::unordered_map<ImTextureID, std::uint64_t> g_made_by;
// Ids whose textures are gone stay behind; past this many the table starts afresh,
// its answers then all new.
constexpr std::size_t kMaxRemembered = 8192;

}  // namespace

TextureUpload upload_on(gpu::Device device) {
  return [device = std::move(device)](const gpu::RgbaBitmap& bitmap, std::string_view label) {
    auto texture = gpu::ImageTexture::upload(device, bitmap, label);
    if (texture) note_texture_upload(texture->toolkit_id());
    return texture;
  };
}

std::uint64_t texture_generation(ImTextureID id) {
  const std::lock_guard lock(g_mutex);
  const auto it = g_made_by.find(id);
  return it == g_made_by.end() ? 0 : it->second;
}

void note_texture_upload(ImTextureID id) {
  const std::lock_guard lock(g_mutex);
  if (g_made_by.size() >= kMaxRemembered && !g_made_by.contains(id)) g_made_by.clear();
  g_made_by[id] = ++g_uploads;
}

}  // namespace quarn::ui
