#pragma once
// The opened thumbnail strips of the media bin, by media id: the model's side of the
// filmstrips, with no GPU. Their frames on the GPU are `FilmstripTextures`, in the
// App's rendering state. UI thread only.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "quarn/ingest/thumb_strip.hpp"

namespace quarn::ui {

class FilmstripCache {
 public:
  struct Entry {
    ingest::ThumbStrip strip;
    // Unique in the process, so that textures of a strip replaced under the same id
    // (even by a new cache) are never taken for the new strip's.
    std::uint64_t serial = 0;
  };

  // Replaces any entry under the id.
  void insert(const std::string& media_id, ingest::ThumbStrip strip);
  [[nodiscard]] const ingest::ThumbStrip* strip(const std::string& media_id) const;
  [[nodiscard]] const Entry* entry(const std::string& media_id) const;
  [[nodiscard]] bool contains(const std::string& media_id) const { return strips_.contains(media_id); }

 private:
  std::unordered_map<std::string, Entry> strips_;
};

}  // namespace quarn::ui
