#pragma once
// Whether a transcript cache file holds a readable transcript, remembered per file
// with the size, modification time and inode it had when read. The Captions pane
// asks every frame, and reading and parsing an hour of speech takes longer than a
// frame; a stat is enough to see that the file is the one already read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace quarn::ui {

struct TranscriptCacheProbe {
  struct Seen {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;
    bool readable = false;
  };
  std::unordered_map<std::string, Seen> by_path;
};

// True when the file holds a transcript `ingest::read_transcript_cache` accepts. The
// file is read only when the probe has not seen it or it changed since (it is then
// stat'ed before it is read, so a write during the read is seen next time); a missing
// file is forgotten.
[[nodiscard]] bool probe_transcript_cache(TranscriptCacheProbe& probe, const std::filesystem::path& path);

}  // namespace quarn::ui
