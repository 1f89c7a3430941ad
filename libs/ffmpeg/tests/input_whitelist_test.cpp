/*
 * Checks that opening a media file neither follows a list to the files it names nor accepts a path
 * holding a NUL.
 */
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quarn/ffmpeg/input.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;
using quarn::ffmpeg::open_media_file;

// A demuxer that followed a list to the FIFO would wait for a writer for ever.
TEST(MediaInput, ListsThatNameOtherFilesAreRefusedWithoutOpeningThem) {
  const fs::path dir = quarn::test::program_scratch_dir().fresh_subdir("lists");
  ASSERT_EQ(::mkfifo((dir / "pipe.ts").c_str(), 0600), 0);
  std::ofstream(dir / "list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\npipe.ts\n#EXT-X-ENDLIST\n";
  // This list is named .mp4, so refusing by file extension would not be enough.
  std::ofstream(dir / "list.mp4") << "ffconcat version 1.0\nfile '/dev/zero'\nfile 'pipe.ts'\n";
  for (const char* name : {"list.m3u8", "list.mp4"}) {
    auto in = open_media_file(dir / name);
    EXPECT_FALSE(in) << name;
  }
}

TEST(MediaInput, PathsHoldingNulAreRefused) {
  const fs::path dir = quarn::test::program_scratch_dir().fresh_subdir("nul");
  std::ofstream(dir / "x") << "x";
  // The length 6 keeps the NUL and what follows it. The file x exists, so a path cut at the NUL
  // would name a real file.
  auto in = open_media_file(fs::path(std::string(dir / "x") + std::string("\0/evil", 6)));
  ASSERT_FALSE(in);
}
