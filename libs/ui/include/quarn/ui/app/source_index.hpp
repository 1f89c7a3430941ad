#pragma once
// A video source's frame index as the import keeps it: "{key}.source-index.json" in
// the cache, read back when it is there, else scanned from the file's packets and
// stored for the next reader. The preview and the export pick pictures from it.

#include <expected>
#include <filesystem>

#include "quarn/video/frame_index.hpp"

namespace quarn::ui {

// Without a cache key (no cache folder) the file is scanned and nothing is stored.
[[nodiscard]] std::expected<video::FrameIndexTable, video::FrameIndexError> source_frame_index(
    const std::filesystem::path& source);

}  // namespace quarn::ui
