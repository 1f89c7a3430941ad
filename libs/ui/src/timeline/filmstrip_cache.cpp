// The opened strips by media id.
#include "quarn/ui/timeline/filmstrip_cache.hpp"

#include <atomic>
#include <utility>

namespace quarn::ui {
namespace {

// One counter serves every cache in the process, so a strip replaced under the same media id gets
// a new serial, by which FilmstripTextures knows that its textures are out of date.
std::atomic<std::uint64_t> g_next_serial{1};

}  // namespace

void FilmstripCache::insert(const std::string& media_id, ingest::ThumbStrip strip) {
  strips_.insert_or_assign(media_id, Entry{std::move(strip), g_next_serial.fetch_add(1, std::memory_order_relaxed)});
}

const ingest::ThumbStrip* FilmstripCache::strip(const std::string& media_id) const {
  const Entry* found = entry(media_id);
  return found == nullptr ? nullptr : &found->strip;
}

// Returns a pointer to the stored entry, not a copy; null for an unknown id.
const FilmstripCache::Entry* FilmstripCache::entry(const std::string& media_id) const {
  const auto it = strips_.find(media_id);
  return it == strips_.end() ? nullptr : &it->second;
}

}  // namespace quarn::ui
