// Strip frames decoded on demand and kept as textures under a per-pass upload budget
// and a total cap.
#include "quarn/ui/timeline/filmstrip_cache.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include <GL/gl.h>
#include <GL/glext.h>

#include "quarn/assets/still.hpp"
#include "quarn/ui/shell/shell.hpp"

namespace quarn::ui {

namespace {

constexpr std::string_view kTextureLabel = "timeline-thumb";

std::shared_ptr<ThumbTexture> upload(const assets::OverlayBitmap& picture) {
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(picture.width), static_cast<GLsizei>(picture.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels.data());
  glObjectLabel(GL_TEXTURE, name, static_cast<GLsizei>(kTextureLabel.size()), kTextureLabel.data());
  return std::make_shared<ThumbTexture>(name, picture.width, picture.height);
}

}  // namespace

ThumbTexture::~ThumbTexture() {
  if (name_ != 0) {
    const GLuint name = name_;
    glDeleteTextures(1, &name);
  }
}

ImTextureID ThumbTexture::id() const noexcept {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name_));
}

void FilmstripCache::insert(const std::string& media_id, ingest::ThumbStrip strip) {
  strips_.insert_or_assign(media_id, Entry{std::move(strip), {}});
}

const ingest::ThumbStrip* FilmstripCache::strip(const std::string& media_id) const {
  const auto it = strips_.find(media_id);
  return it == strips_.end() ? nullptr : &it->second.strip;
}

const FilmstripCache::Entry* FilmstripCache::entry(const std::string& media_id) const {
  const auto it = strips_.find(media_id);
  return it == strips_.end() ? nullptr : &it->second;
}

std::size_t FilmstripCache::texture_count() const {
  std::size_t total = 0;
  for (const auto& [id, entry] : strips_) total += entry.textures.size();
  return total;
}

void FilmstripCache::begin_pass(std::uint64_t pass) {
  if (last_pass_ == pass) return;
  last_pass_ = pass;
  ++generation_;
  uploads_left_ = kThumbUploadsPerPass;
  const std::size_t total = texture_count();
  if (total <= kMaxThumbTextures) return;
  std::vector<std::tuple<std::uint64_t, std::string, std::uint32_t>> used;
  used.reserve(total);
  for (const auto& [id, entry] : strips_) {
    for (const auto& [index, cached] : entry.textures) used.emplace_back(cached.last_used, id, index);
  }
  const std::size_t excess = total - kMaxThumbTextures;
  std::ranges::nth_element(used, used.begin() + static_cast<std::ptrdiff_t>(excess),
                           [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (std::size_t i = 0; i < excess; ++i) strips_.at(std::get<1>(used[i])).textures.erase(std::get<2>(used[i]));
}

std::optional<ImTextureID> FilmstripCache::texture(const std::string& media_id, core::Time time) {
  const auto it = strips_.find(media_id);
  if (it == strips_.end()) return std::nullopt;
  Entry& entry = it->second;
  const std::uint32_t index = entry.strip.frame_at(time);
  if (auto cached = entry.textures.find(index); cached != entry.textures.end()) {
    cached->second.last_used = generation_;
    return cached->second.texture->id();
  }
  if (uploads_left_ == 0) {
    if (request_repaint) {
      request_repaint();
    } else {
      ui::request_repaint();
    }
    return std::nullopt;
  }
  const std::span<const std::byte> bytes = entry.strip.frame(index);
  // A frame that does not decode costs no upload and is tried again when next drawn.
  if (bytes.empty()) return std::nullopt;
  auto picture =
      assets::decode_still_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "timeline-thumb");
  if (!picture || picture->width == 0 || picture->height == 0) return std::nullopt;
  auto texture = upload(*picture);
  if (!texture) return std::nullopt;
  --uploads_left_;
  const ImTextureID id = texture->id();
  entry.textures.insert_or_assign(index, CachedTexture{std::move(texture), generation_});
  return id;
}

std::optional<ImTextureID> timeline_thumb_texture(FilmstripCache& cache, const std::string& media_id, core::Time time) {
  return cache.texture(media_id, time);
}

}  // namespace quarn::ui
