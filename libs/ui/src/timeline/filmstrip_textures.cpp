// Strip frames decoded on demand and kept as textures under a per-pass upload budget
// and a total cap.
#include "quarn/ui/timeline/filmstrip_textures.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "quarn/assets/still.hpp"
#include "quarn/ui/shell/shell.hpp"

namespace quarn::ui {

namespace {

constexpr std::string_view kTextureLabel = "timeline-thumb";

}  // namespace

std::size_t FilmstripTextures::texture_count() const {
  std::size_t total = 0;
  for (const auto& [id, frames] : frames_) total += frames.textures.size();
  return total;
}

const FilmstripTextures::Frames* FilmstripTextures::frames(const std::string& media_id) const {
  const auto it = frames_.find(media_id);
  return it == frames_.end() ? nullptr : &it->second;
}

// Removes the textures of media whose strip is gone or was replaced, told by the serial. Without a
// strip cache everything goes.
void FilmstripTextures::drop_stale_strips() {
  std::erase_if(frames_, [this](const auto& item) {
    const FilmstripCache::Entry* entry = strips_ != nullptr ? strips_->entry(item.first) : nullptr;
    return entry == nullptr || entry->serial != item.second.serial;
  });
}

// Does its work once per pass number; further calls with the same number return at once, so the
// clips of one pass share a single upload budget.
void FilmstripTextures::begin_pass(std::uint64_t pass) {
  if (last_pass_ == pass) return;
  last_pass_ = pass;
  ++generation_;
  uploads_left_ = kThumbUploadsPerPass;
  // Done before counting, so that textures of old strips do not push out ones still in use.
  drop_stale_strips();
  const std::size_t total = texture_count();
  if (total <= kMaxThumbTextures) return;
  std::vector<std::tuple<std::uint64_t, std::string, std::uint32_t>> used;
  used.reserve(total);
  for (const auto& [id, frames] : frames_) {
    for (const auto& [index, cached] : frames.textures) used.emplace_back(cached.last_used, id, index);
  }
  const std::size_t excess = total - kMaxThumbTextures;
  // Only a partition is needed: the `excess` least recently used textures end up in front, in no
  // particular order, which is cheaper than a full sort.
  std::ranges::nth_element(used, used.begin() + static_cast<std::ptrdiff_t>(excess),
                           [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (std::size_t i = 0; i < excess; ++i) frames_[std::get<1>(used[i])].textures.erase(std::get<2>(used[i]));
}

// Gives the texture of the frame at `time`, decoding and uploading it on first use. An empty
// result means that there is nothing to draw now; the cap is applied at the next new pass, not
// here.
std::optional<ImTextureID> FilmstripTextures::texture(const std::string& media_id, core::Time time) {
  const FilmstripCache::Entry* entry = strips_ != nullptr ? strips_->entry(media_id) : nullptr;
  if (entry == nullptr || !upload_) return std::nullopt;
  Frames& frames = frames_[media_id];
  // A strip replaced since the pass began must not be drawn with the old strip's textures.
  if (frames.serial != entry->serial) frames = Frames{entry->serial, {}};
  const std::uint32_t index = entry->strip.frame_at(time);
  if (auto cached = frames.textures.find(index); cached != frames.textures.end()) {
    // This stamp is what begin_pass sorts by, so a frame in steady use is kept.
    cached->second.last_used = generation_;
    return cached->second.texture.toolkit_id();
  }
  // The budget is spent: another paint is asked for, so that the frames still missing get their
  // turn in a later pass.
  if (uploads_left_ == 0) {
    if (request_repaint) {
      request_repaint();
    } else {
      ui::request_repaint();
    }
    return std::nullopt;
  }
  const std::span<const std::byte> bytes = entry->strip.frame(index);
  // A frame that does not decode costs no upload and is tried again when next drawn.
  if (bytes.empty()) return std::nullopt;
  auto picture =
      assets::decode_still_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, kTextureLabel);
  if (!picture || picture->width == 0 || picture->height == 0) return std::nullopt;
  auto texture = upload_({picture->width, picture->height, picture->pixels}, kTextureLabel);
  if (!texture) return std::nullopt;
  // Charged only after an upload that worked.
  --uploads_left_;
  // Read before the texture is moved into the cache.
  const ImTextureID id = texture->toolkit_id();
  frames.textures.insert_or_assign(index, CachedTexture{std::move(*texture), generation_});
  return id;
}

}  // namespace quarn::ui
