// The export's standard-input writer against real child processes.
#include "quarn/encode/export_writer.hpp"

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quarn::encode {
namespace {

FrameBuffer filled(std::size_t n, char c) { return FrameBuffer(n, std::uint8_t(c)); }

// `wc -c`: reads what the writer sends and answers with the count once its input ends.
auto byte_counter() {
  platform::Command command{.program = "wc", .args = {"-c"}};
  command.stdin_mode = platform::Stdio::Pipe;
  command.stdout_mode = platform::Stdio::Pipe;
  return platform::spawn(command);
}

TEST(ExportWriter, WritesEveryBufferThenClosesThePipeAtTheEndOfTheChannel) {
  auto child = byte_counter();
  ASSERT_TRUE(child.has_value()) << child.error().message();
  auto channel = log::make_channel<FrameBuffer>(kExportWriterQueue);
  std::thread renderer([sender = std::move(channel.sender)]() mutable {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(sender.send(filled(100000, 'a')));
  });
  const auto written = export_writer_loop(std::move(channel.receiver), child->take_stdin());
  renderer.join();
  EXPECT_TRUE(written.has_value());
  // wc only answers once it has seen the end of its input.
  const auto out = platform::read_to_end(child->stdout_pipe());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(std::stoul(*out), 1000000u);
  EXPECT_TRUE(child->wait()->success());
}

// Written buffers come back with their storage for the next frames, as many as the
// pool keeps; a buffer that was never handed back leaves the pool with nothing to give.
TEST(ExportWriter, WrittenBuffersGoBackToThePoolUpToWhatItKeeps) {
  FrameBufferPool pool;
  EXPECT_TRUE(pool.take().empty());
  auto child = byte_counter();
  ASSERT_TRUE(child.has_value()) << child.error().message();
  auto channel = log::make_channel<FrameBuffer>(kExportWriterQueue);
  const std::size_t frames = FrameBufferPool::kKept + 5;
  std::thread renderer([&, sender = std::move(channel.sender)]() mutable {
    for (std::size_t i = 0; i < frames; ++i) ASSERT_TRUE(sender.send(filled(5000, 'd')));
  });
  ASSERT_TRUE(export_writer_loop(std::move(channel.receiver), child->take_stdin(), &pool).has_value());
  renderer.join();
  const auto out = platform::read_to_end(child->stdout_pipe());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(std::stoul(*out), frames * 5000);  // handing a buffer back never costs its bytes
  EXPECT_TRUE(child->wait()->success());
  std::size_t given = 0;
  for (FrameBuffer b = pool.take(); !b.empty(); b = pool.take()) {
    EXPECT_EQ(b, filled(5000, 'd'));
    ++given;
  }
  EXPECT_EQ(given, FrameBufferPool::kKept);
}

TEST(ExportWriter, APipeWhoseReaderHasExitedEndsWithEpipeAndTheProcessLives) {
  platform::Command command{.program = "true"};
  command.stdin_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(command);
  ASSERT_TRUE(child.has_value()) << child.error().message();
  platform::Fd pipe = child->take_stdin();
  ASSERT_TRUE(child->wait()->success());  // the reader is gone before the first write

  auto channel = log::make_channel<FrameBuffer>(kExportWriterQueue);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.sender.send(filled(4096, 'b')));
  const auto written = export_writer_loop(std::move(channel.receiver), std::move(pipe));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, EPIPE);
  EXPECT_EQ(written.error().message().find("could not write to ffmpeg: "), 0u);
  // The writer gave up at once: the renderer's next frame is refused, not queued.
  EXPECT_FALSE(channel.sender.send(filled(16, 'c')));
}

}  // namespace
}  // namespace quarn::encode
