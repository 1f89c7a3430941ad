// A child for the frame-index crash test: rewrites one frame-index file forever,
// each table longer than the last, and reports every finished write on standard
// output, until it is killed.

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "quarn/video/frame_index.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path target = argv[1];
  std::uint64_t n = std::stoull(argv[2]);
  for (;; ++n) {
    quarn::video::FrameIndexTable table{1, 12800, n, {}};
    // Long enough that a write takes a while, so kills land inside it.
    for (std::int64_t i = 0; i < 20000 + static_cast<std::int64_t>(n % 1000); ++i) table.pts_entries.push_back(i * 512);
    if (!table.to_json(target)) return 1;
    const char done = 'w';
    if (::write(STDOUT_FILENO, &done, 1) != 1) return 1;
  }
}
