#pragma once
// A cache folder of many small files, as the ingest leaves them, for the benchmarks
// that measure what scanning a large cache costs.

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace quarn::bench {

// `files` files of 16 bytes in `dir`: five per source (PCM with its metadata, the
// analysis, the thumbnails and the frame index), named as the cache names them.
inline void fill_cache_folder(const std::filesystem::path& dir, int files) {
  static const char* const kSuffixes[] = {".pcm", ".pcm.json", ".analysis", ".thumbs", ".source-index.json"};
  char name[96];
  for (int i = 0; i < files; ++i) {
    const int source = i / 5;
    std::snprintf(name, sizeof name, "%016x-clip%d%s", source * 2654435761u, source, kSuffixes[i % 5]);
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, name, 16);
      ::close(fd);
    }
  }
}

}  // namespace quarn::bench
