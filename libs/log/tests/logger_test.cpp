/*
 * Exercises the logger end to end: records pass a level filter, land in a run log on disk and in
 * an in-memory ring of breadcrumbs, and optionally go to standard error. Each test builds its own
 * scratch folder, logs a few records, then compares the file text or the breadcrumbs with exact
 * expectations. The file is written apart from the logging call, so tests synchronise by flushing,
 * by polling or by destroying the logger before they read it. Pruning, the size limit, an unusable
 * folder and the listing of run logs are covered too.
 */
#include "quarn/log/logger.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "test_dir.hpp"

namespace quarn::log {
namespace {

using testing::read_file;
using testing::TestDir;
using testing::touch;

// Splits on newlines. A final newline adds no empty last entry, while a blank line in the middle
// is kept as an empty string.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    // Without a further newline the count becomes huge, and substr clamps it to the rest of the
    // text.
    out.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// The part of a line after the time stamp.
std::string body(const std::string& line) { return line.size() > 25 ? line.substr(25) : line; }

TEST(Logger, WritesFilteredRecordsInOrderAndFlushesOnRequest) {
  // Declared before the logger, so it is destroyed after it and the folder outlives the open log.
  TestDir dir;
  const auto path = dir.path() / "logs" / "deeper" / "run-1.log";
  // Targets match by prefix and the longer one wins: "quarn_ui" falls under quarn=info,
  // "quarn_audio::output" under quarn_audio=off, and "other" gets the default warn.
  Logger logger(path, LogFilter::parse("warn,quarn=info,quarn_audio=off"), false);
  logger.log(Level::info, "quarn_ui", "first");
  logger.log(Level::debug, "quarn_ui", "too verbose");
  logger.log(Level::error, "quarn_audio::output", "silenced");
  logger.log(Level::info, "other", "other at info");
  logger.log(Level::warn, "other", "other warns");
  logger.log(Level::trace, "quarn_ui", "trace");
  logger.log(Level::info, "quarn", "multi\nline");
  logger.flush_and_wait();
  const auto lines = lines_of(read_file(path));
  const std::vector<std::string> want = {"INFO  quarn_ui: first", "WARN  other: other warns", "INFO  quarn: multi",
                                         "line"};
  ASSERT_EQ(lines.size(), want.size()) << read_file(path);
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The fourth entry is the continuation of the "multi\nline" record, which carries no time
    // stamp to strip.
    EXPECT_EQ(i == 3 ? lines[i] : body(lines[i]), want[i]);
  }
  EXPECT_TRUE(lines[0].ends_with("Z INFO  quarn_ui: first")) << lines[0];
  // Only what passed the filter is kept for crash reports.
  const auto crumbs = logger.breadcrumbs(10);
  // Three crumbs against four file lines: a record with a newline in it stays one crumb.
  ASSERT_EQ(crumbs.size(), 3u);
  EXPECT_EQ(crumbs[0].message, "first");
  EXPECT_EQ(crumbs[2].message, "multi\nline");
}

TEST(Logger, WarningsReachTheFileWithoutAFlush) {
  TestDir dir;
  const auto path = dir.path() / "run-2.log";
  Logger logger(path, LogFilter::parse("trace"), false);
  logger.log(Level::info, "t", "buffered");
  logger.log(Level::warn, "t", "urgent");
  // No flush is asked for: the warning goes out at once and takes the buffered info
  // line with it, long before the idle flush would have.
  std::string text;
  // Polls for at least ten seconds before giving up, so a slow machine only delays the test.
  for (int i = 0; i < 10000 && text.find("urgent") == std::string::npos; ++i) {
    text = read_file(path);
    if (text.find("urgent") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(text.find("INFO  t: buffered\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WARN  t: urgent\n"), std::string::npos) << text;
}

TEST(Logger, EchoCopiesEveryKeptLineToStandardError) {
  TestDir dir;
  Logger logger(dir.path() / "run-echo.log", LogFilter::parse("warn"), true);
  ::testing::internal::CaptureStderr();
  logger.log(Level::warn, "quarn_audio::output", "device lost");
  logger.log(Level::info, "quarn_audio::output", "filtered");
  // Nothing is flushed before the capture ends, so the echo must be written by the time log()
  // returns.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.ends_with("Z WARN  quarn_audio::output: device lost\n")) << err;
  EXPECT_EQ(err.find("filtered"), std::string::npos);
  // Time stamps have a fixed width, so equal length proves that exactly one line was echoed with
  // nothing before it.
  EXPECT_EQ(err.size(), std::string("2024-01-31T12:34:56.789Z WARN  quarn_audio::output: device lost\n").size());
}

TEST(Logger, RingKeepsTheNewest512) {
  TestDir dir;
  Logger logger(dir.path() / "run-3.log", LogFilter::parse("trace"), false);
  EXPECT_TRUE(logger.breadcrumbs(512).empty());
  // One record more than the ring holds: "1" is pushed out and "2" becomes the oldest.
  for (int i = 1; i <= 513; ++i) logger.log(Level::info, "t", std::to_string(i));
  const auto all = logger.breadcrumbs(512);
  ASSERT_EQ(all.size(), 512u);
  EXPECT_EQ(all.front().message, "2");
  EXPECT_EQ(all.back().message, "513");
  // A smaller request takes the newest records but still returns them oldest first: 511, 512, 513.
  const auto few = logger.breadcrumbs(3);
  ASSERT_EQ(few.size(), 3u);
  EXPECT_EQ(few[0].message, "511");
  EXPECT_EQ(few[2].message, "513");
  EXPECT_EQ(logger.breadcrumbs(9999).size(), 512u);
}

TEST(Logger, StopsRecordingAtTheSizeLimit) {
  TestDir dir;
  const auto path = dir.path() / "run-4.log";
  Logger logger(path, LogFilter::parse("trace"), false);
  const std::string big(64 * 1024, 'x');
  // The 34-character prefix, 65536 bytes of message and the newline make 65571 bytes a line.
  const std::size_t line_size = std::string("1970-01-01T00:00:00.000Z INFO  t: ").size() + big.size() + 1;
  // Rounds up: with the 16777216 bytes named in the notice, 255 lines fall short and the 256th
  // crosses.
  const std::size_t crossing = (kRunLogLimitBytes + line_size - 1) / line_size;  // lines to reach the limit
  for (std::size_t i = 0; i < crossing + 5; ++i) {
    logger.log(Level::info, "t", big);
    // Lets the writer catch up regularly, so that megabytes of records do not pile up unwritten.
    if (i % 64 == 0) logger.flush_and_wait();
  }
  logger.log(Level::error, "t", "after the limit");
  logger.flush_and_wait();
  const std::string text = read_file(path);
  const std::string notice = "[log truncated at 16777216 bytes; this run is no longer being recorded]\n";
  // The line that crosses the limit is kept whole and the notice follows it; the five further
  // lines and the error leave no trace.
  EXPECT_EQ(text.size(), crossing * line_size + notice.size());
  EXPECT_TRUE(text.ends_with(notice));
  EXPECT_EQ(text.find("after the limit"), std::string::npos);
  // The limit applies to the file alone, so the ring goes on recording.
  EXPECT_EQ(logger.breadcrumbs(1).at(0).message, "after the limit");
}

TEST(Logger, PrunesOldRunLogsButNeverTheCurrentOne) {
  struct Case {
    std::vector<std::string> existing;
    std::vector<std::string> survivors;  // besides the new log and the foreign files
  };
  // Four older logs remain beside the new one: seven shrink to the four latest by name, and three
  // are all kept.
  const Case cases[] = {
      {{"run-20240101-000000-1.log", "run-20240102-000000-1.log", "run-20240103-000000-1.log",
        "run-20240104-000000-1.log", "run-20240105-000000-1.log", "run-20240106-000000-1.log",
        "run-20240107-000000-1.log"},
       {"run-20240104-000000-1.log", "run-20240105-000000-1.log", "run-20240106-000000-1.log",
        "run-20240107-000000-1.log"}},
      {{"run-20240101-000000-1.log", "run-20240102-000000-1.log", "run-20240103-000000-1.log"},
       {"run-20240101-000000-1.log", "run-20240102-000000-1.log", "run-20240103-000000-1.log"}},
      // Older logs named by a clock that ran ahead: the new log still stays.
      {{"run-29990101-000000-1.log", "run-29990102-000000-1.log", "run-29990103-000000-1.log",
        "run-29990104-000000-1.log", "run-29990105-000000-1.log", "run-29990106-000000-1.log"},
       {"run-29990103-000000-1.log", "run-29990104-000000-1.log", "run-29990105-000000-1.log",
        "run-29990106-000000-1.log"}},
  };
  // Near misses of the run log pattern: wrong extension, wrong prefix, and a capital letter, since
  // matching is case-sensitive.
  const std::vector<std::string> foreign = {"notes.txt", "run-1.txt", "crash.log", "Run-1.log"};
  for (const auto& c : cases) {
    TestDir dir;
    for (const auto& n : c.existing) touch(dir.path() / n);
    for (const auto& n : foreign) touch(dir.path() / n);
    const auto path = dir.path() / "run-20250101-000000-9.log";
    {
      // The inner scope ends the logger before the folder is read. No flush is requested, so the
      // destructor has to get "hello" into the file.
      Logger logger(path, LogFilter::parse("trace"), false);
      logger.log(Level::info, "t", "hello");
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so both lists are sorted before comparing.
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = c.survivors;
    want.push_back(path.filename());
    want.insert(want.end(), foreign.begin(), foreign.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    EXPECT_NE(read_file(path).find("INFO  t: hello"), std::string::npos);
  }
}

TEST(Logger, WithoutAFolderFlushStillReturnsAndTheRingWorks) {
  TestDir dir;
  // A regular file where a parent folder is needed makes creating the log's folder fail.
  touch(dir.path() / "blocker");
  const auto path = dir.path() / "blocker" / "logs" / "run-5.log";
  Logger logger(path, LogFilter::parse("trace"), false);
  logger.log(Level::error, "t", "nowhere to go");
  logger.flush_and_wait();  // answered by the draining writer, not by the time limit
  logger.flush_and_wait();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(logger.breadcrumbs(1).at(0).message, "nowhere to go");
  EXPECT_EQ(logger.run_log_path(), path);
}

TEST(Logger, ListsOnlyRunLogs) {
  TestDir dir;
  // Only the first two qualify: nothing is required between "run-" and ".log", but a name that is
  // not valid UTF-8 is left out.
  for (const char* n : {"run-a.log", "run-.log", "run-b.log.txt", "xrun-c.log", "run-\xff.log"}) {
    touch(dir.path() / n);
  }
  auto logs = list_run_logs(dir.path());
  std::sort(logs.begin(), logs.end());
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].filename(), "run-.log");
  EXPECT_EQ(logs[1].filename(), "run-a.log");
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(list_run_logs(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace quarn::log
