/*
 * Gets the frame index of a video source, with a cache file named from the source's cache key.
 */
#include "quarn/ui/app/source_index.hpp"

#include <optional>

#include "quarn/ingest/cache_key.hpp"

namespace quarn::ui {

std::expected<video::FrameIndexTable, video::FrameIndexError> source_frame_index(const std::filesystem::path& source) {
  std::optional<std::filesystem::path> cache_file;
  // Without a cache entry the path stays empty and the loader still runs.
  if (auto base = ingest::cache_entry_base(source)) cache_file = base->root / video::frame_index_file_name(base->key);
  return video::load_or_build_frame_index(source, cache_file);
}

}  // namespace quarn::ui
