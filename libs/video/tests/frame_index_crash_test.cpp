// A writer of the frame index killed at random moments must leave the index on disk
// absent or whole: a torn file would read as a shorter, wrong index.

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/video/frame_index.hpp"

namespace quarn::video {
namespace {

TEST(FrameIndexCrash, KilledWriterLeavesTheIndexAbsentOrWhole) {
  const auto dir = test::scratch_dir() / "crash";
  test::fs::create_directories(dir);
  const auto index = dir / frame_index_file_name("cafe");
  test::fs::remove(index);

  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  std::uint64_t last = 0;
  int whole = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    platform::Command command{.program = QUARN_FRAME_INDEX_WRITER, .args = {index.string(), std::to_string(last + 1)}};
    command.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child);
    // Every other round is killed only once it has written; the rest at any
    // moment from start-up on.
    if (round % 2 == 0) {
      std::byte buffer[1];
      ASSERT_GT(platform::read_some(child->stdout_pipe(), buffer), 0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    child->kill();

    if (!test::fs::exists(index)) {
      ASSERT_EQ(last, 0u) << "a written index went away";
      continue;
    }
    std::ifstream in(index, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    auto table = read_frame_index_json(text);
    ASSERT_TRUE(table) << table.error().message();
    // Byte for byte one table the writer produced.
    ASSERT_EQ(frame_index_json(*table), text);
    ASSERT_EQ(table->pts_entries.size(), 20000 + table->stream_index % 1000);
    ASSERT_GE(table->stream_index, last);
    last = table->stream_index;
    ++whole;
  }
  EXPECT_GT(whole, 100);
}

}  // namespace
}  // namespace quarn::video
