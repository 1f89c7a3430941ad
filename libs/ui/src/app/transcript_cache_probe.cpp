/*
 * Tells whether a transcript cache file can be read, parsing it again only when its size,
 * modification time or inode has changed since the last look.
 */
#include "quarn/ui/app/transcript_cache_probe.hpp"

#include <sys/stat.h>

#include "quarn/ingest/transcript_cache.hpp"

namespace quarn::ui {

bool probe_transcript_cache(TranscriptCacheProbe& probe, const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    probe.by_path.erase(path.string());
    return false;
  }
  const TranscriptCacheProbe::Seen now{static_cast<std::uint64_t>(st.st_size),
                                       std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                       static_cast<std::uint64_t>(st.st_ino), false};
  auto [it, fresh] = probe.by_path.try_emplace(path.string(), now);
  TranscriptCacheProbe::Seen& seen = it->second;
  if (fresh || seen.size != now.size || seen.mtime_ns != now.mtime_ns || seen.inode != now.inode) {
    // A failed read is remembered too, so a broken file is not parsed again until it changes.
    seen = now;
    seen.readable = ingest::read_transcript_cache(path).has_value();
  }
  return seen.readable;
}

}  // namespace quarn::ui
