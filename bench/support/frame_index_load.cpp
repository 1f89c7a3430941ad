// The frame index loader as a process of its own, for the memory benchmark: the
// video library's shared objects would otherwise add to every peak it measures.
//
//   quarn_bench_frame_index_load --load FILE        the table through its loader
//   quarn_bench_frame_index_load --text-only FILE   the file's text alone

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "quarn/video/frame_index.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string mode = argv[1];
  if (mode == "--load") {
    auto table = quarn::video::FrameIndexTable::from_json(argv[2]);
    if (!table) return 2;
    std::printf("%zu\n", table->pts_entries.size());
    return 0;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::printf("%zu\n", text.str().size());
  return 0;
}
