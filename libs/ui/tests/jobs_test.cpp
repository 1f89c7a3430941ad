// The job runtime as the application uses it: channels, the ingest worker loop,
// supervised bodies that throw, the update-check body and the cache jobs' texts.
#include "quarn/ui/app/jobs.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/log/channel.hpp"
#include "quarn/log/logger.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/platform/thread_name.hpp"
#include "quarn/ui/app/cache.hpp"
#include "quarn/ui/app/ingest_worker.hpp"
#include "quarn/ui/app/update_check.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;

// Safe to call from more than one test: the function-local static runs the setup on the first
// call, and later calls do nothing, so tests in one process share the same log.
void start_logging() {
  static const bool started = [] {
    const char* base = std::getenv("QUARN_TEST_TMP");
    // QUARN_TEST_TMP wins over the system's temp folder, and the process id in the name keeps test
    // processes that run side by side out of each other's logs.
    const fs::path dir =
        fs::path(base ? base : fs::temp_directory_path().string()) / ("ui-jobs-" + std::to_string(::getpid()));
    // Must come before init_logging, so that a value set in the caller's environment is gone by
    // the time logging starts.
    unsetenv("QUARN_LOG");
    log::init_logging(log::LogConfig::create(dir / "logs", dir / "reports", "0.0.3"));
    return true;
  }();
  (void)started;
}

// Polls the slot every millisecond until it reports something other than WorkerRunning. There is
// no time limit, so a worker that never ends hangs the test. An emptied slot also reads as
// WorkerRunning, so call this once per successful spawn; a second call after the exit was taken
// would never return.
template <typename T>
log::WorkerExit<T> wait_for_exit(log::WorkerSlot<T>& slot) {
  for (;;) {
    auto exit = log::watch_worker_exit(slot);
    if (!std::holds_alternative<log::WorkerRunning>(exit)) return exit;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The copy is made before cancel() is called, so seeing the cancellation through it proves shared
// state and not a copied value.
TEST(JobRuntime, CancelFlagIsSharedByCopiesAndStartsClear) {
  const CancelFlag flag;
  const CancelFlag job = flag;
  EXPECT_FALSE(job.cancelled());
  flag.cancel();
  EXPECT_TRUE(job.cancelled());
  // A new flag stays clear after another was cancelled, so the state belongs to one flag and its
  // copies.
  EXPECT_FALSE(CancelFlag{}.cancelled());
}

// The three requests are queued and the channel closed before the worker exists, so the result
// does not depend on thread timing: closing must still let the waiting requests through.
TEST(JobRuntime, ClosingTheRequestChannelEndsTheIngestWorkerAfterQueuedRequests) {
  auto requests = log::make_channel<int>();
  auto results = log::make_channel<int>();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(requests.sender.send(i));
  requests.sender.close();
  // A lambda's by-value captures are const, but the pair behind a shared_ptr is not, so the body
  // can still move both ends out into the loop.
  auto ends = std::make_shared<std::pair<log::Receiver<int>, log::Sender<int>>>(std::move(requests.receiver),
                                                                                std::move(results.sender));
  auto worker = log::spawn("quarn-ingest", [ends] {
    ingest_worker_loop(std::move(ends->first), std::move(ends->second), [](int r) { return r * 10; });
  });
  // Gives up the test's share of the pair, so that no result sender is kept alive on this side
  // while the recv loop below waits for the last one to go.
  ends.reset();
  ASSERT_TRUE(worker.has_value());
  std::vector<int> got;
  while (auto r = results.receiver.recv()) got.push_back(*r);  // ends when the worker drops its sender
  EXPECT_EQ(got, (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(worker->join());
  std::optional<int> none;
  // With the queue drained and the sender gone, the answer is Disconnected, which tells a finished
  // worker from one that has no result yet.
  EXPECT_EQ(results.receiver.try_recv(none), log::TryRecv::Disconnected);
}

TEST(JobRuntime, DroppingTheResultReceiverEndsTheWorkerAfterThatProbe) {
  auto requests = log::make_channel<int>();
  auto results = log::make_channel<int>();
  std::atomic<int> probes{0};
  ASSERT_TRUE(requests.sender.send(1));
  ASSERT_TRUE(requests.sender.send(2));
  // Closed before the worker starts, so its very first send fails: request 1 is probed, its answer
  // cannot be delivered, and request 2 is never probed. Hence the count of exactly one below.
  results.receiver.close();
  auto ends = std::make_shared<std::pair<log::Receiver<int>, log::Sender<int>>>(std::move(requests.receiver),
                                                                                std::move(results.sender));
  // The body refers to the test's own counter, so the worker has to be joined before the counter
  // is read or goes out of scope.
  auto worker = log::spawn("quarn-ingest", [&, ends] {
    ingest_worker_loop(std::move(ends->first), std::move(ends->second), [&](int r) {
      ++probes;
      return r;
    });
  });
  ASSERT_TRUE(worker.has_value());
  EXPECT_TRUE(worker->join());  // the request sender is still open: only the result side ended it
  EXPECT_EQ(probes.load(), 1);
  EXPECT_FALSE(requests.sender.send(3));  // the worker's receiver is gone
}

// The sender of a full channel can only return once the test has acted: each send
// notes whether the test had released it by then, so an early return is a fault and
// a slow thread is not.
TEST(JobRuntime, BoundedChannelWaitsForRoomAndAClosedReceiverReleasesTheSender) {
  {
    // Two sends fill the capacity of 2, so the third, made on another thread, has to wait for a
    // recv.
    auto ch = log::make_channel<int>(2);
    ASSERT_TRUE(ch.sender.send(1));
    ASSERT_TRUE(ch.sender.send(2));
    std::atomic<bool> room_made{false};
    // Plain bools are enough, because the sender thread writes them and the test reads them after
    // join().
    bool sent = false, after_room = false;
    std::thread sender([&] {
      sent = ch.sender.send(3);
      after_room = room_made.load();
    });
    // Set before the recv that makes room. The other way round, the sender could return and read
    // the flag before it was set, failing a correct channel.
    room_made = true;
    EXPECT_EQ(ch.receiver.recv(), std::optional<int>(1));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(after_room) << "a send into a full channel returned before there was room";
    EXPECT_EQ(ch.receiver.recv(), std::optional<int>(2));
    EXPECT_EQ(ch.receiver.recv(), std::optional<int>(3));
  }
  {
    auto ch = log::make_channel<int>(2);
    ASSERT_TRUE(ch.sender.send(1));
    ASSERT_TRUE(ch.sender.send(2));
    std::atomic<bool> closing{false};
    // Starts as true so that the false expected below can only come from the send itself.
    bool sent = true, after_close = false;
    std::thread sender([&] {
      sent = ch.sender.send(3);  // waits, then the receiver closes
      after_close = closing.load();
    });
    // Raised before close() for the same reason as room_made above: a sender released by the close
    // must find it set.
    closing = true;
    ch.receiver.close();
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_TRUE(after_close) << "a send into a full channel returned before the receiver closed";
  }
}

// Follows an exception out of a worker's body: the slot reports WorkerDied, and the log holds one
// report plus a panic line, both with the untruncated thread name.
TEST(JobRuntime, ABodyThatThrowsIsReportedOnceWithItsFullName) {
  start_logging();
  log::WorkerSlot<int> slot;
  std::string os_name;
  ASSERT_TRUE(log::spawn_named_worker(slot, "quarn-cache-reaper", [&]() -> int {
    // Room for 15 characters and the terminator, so the 18 characters of "quarn-cache-reaper" come
    // back as "quarn-cache-rea".
    char buf[16];
    platform::current_thread_name(buf, sizeof buf);
    os_name = buf;
    throw std::runtime_error("scan failed");
  }));
  EXPECT_TRUE(std::holds_alternative<log::WorkerDied>(wait_for_exit(slot)));
  EXPECT_EQ(os_name, "quarn-cache-rea");  // 15 bytes for the kernel only
  // Flushed before the breadcrumbs are read, so that the lines counted below have been handled.
  log::flush_logging();
  int reports = 0;
  bool panic_named = false;
  // Other tests log to the same place, so the lines are picked out by their text and not by
  // position. The panic line is matched by its start, since a location follows.
  for (const auto& r : log::breadcrumbs(16)) {
    if (r.message == "A background worker stopped unexpectedly: quarn-cache-reaper") ++reports;
    if (r.message.starts_with("panic in thread 'quarn-cache-reaper' at ")) panic_named = true;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(panic_named);
  // A second look at the emptied slot reports nothing more.
  EXPECT_TRUE(std::holds_alternative<log::WorkerRunning>(log::watch_worker_exit(slot)));
}

// The fetch is passed in as a function, so the three outcomes (error, newer version, no answer)
// are checked without a network.
TEST(JobRuntime, UpdateCheckBodyReturnsTheErrorsOwnText) {
  start_logging();
  platform::net::HttpsError timeout{platform::net::HttpsError::Kind::Timeout, 0, "https://h/quarn/manifest.json",
                                    "Operation timed out after 10000 milliseconds"};
  const auto failed = update_check_worker(kAppVersion, [&](const std::string&) -> update::UpdateAnswer {
    return std::unexpected(update::UpdateCheckError::http(timeout));
  });
  ASSERT_TRUE(std::holds_alternative<UpdateFailed>(failed));
  // The display text once, never the logged line with its context.
  EXPECT_EQ(std::get<UpdateFailed>(failed).message, "could not access update server");
  log::flush_logging();
  // Takes just the newest line, so nothing else may log between the failed check and this read.
  const auto last = log::breadcrumbs(1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].target, "quarn::failure");
  EXPECT_EQ(last[0].message, "Update check failed: could not access update server\n  caused by: " + timeout.message());

  // Also checks that the version given to the body reaches the fetch unchanged; the literal has to
  // follow kAppVersion when that changes.
  const auto newer = update_check_worker(kAppVersion, [](const std::string& v) -> update::UpdateAnswer {
    EXPECT_EQ(v, "0.0.3");
    return UpdateInfo{"0.0.4", "https://x/quarn", ""};
  });
  EXPECT_EQ(std::get<UpdateInfo>(newer).version, "0.0.4");
  EXPECT_TRUE(std::holds_alternative<UpToDate>(
      update_check_worker(kAppVersion, [](const std::string&) -> update::UpdateAnswer { return std::nullopt; })));
}

// The counts are, in order, bytes found, bytes freed, sources dropped and the part of the freed
// bytes left by an earlier version.
TEST(CacheJobs, ReapReportTexts) {
  struct Case {
    ingest::CacheReclaimStats stats;
    std::optional<std::string> text;
  };
  // Sizes are shown in decimal gigabytes with one digit, so 260000000 bytes read as 0.3 GB. The
  // 1.5 GB freed in the second case already includes them. With no sources dropped the text names
  // the old files alone, and with nothing freed there is no text.
  const Case cases[] = {
      {{1000000000, 400000000, 2, 0}, "Cache over budget: freed 0.4 GB from 2 source(s) not recently used"},
      {{2000000000, 1500000000, 3, 260000000},
       "Freed 1.5 GB of cache: 3 source(s) not recently used, plus 0.3 GB left by an earlier version"},
      {{500000000, 100000000, 0, 100000000}, "Reclaimed 0.1 GB of cache left by an earlier version"},
      {{500000000, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cache_reap_status_text(c.stats), c.text);
}

TEST(CacheJobs, ReaperBodyAddsLegacyBytesAndANoOpRunReportsTheTotal) {
  const fs::path root = fixtures::made_test_folder("ui-reaper");
  // The two name patterns matter: this 30-byte file counts as left by an earlier version, while
  // the 70-byte one, with its 16-digit key in front, belongs to the current cache.
  std::ofstream(root / "clip-0a1b2c-1700000000-12.pcm") << std::string(30, 'x');
  std::ofstream(root / "0123456789abcdef-clip.pcm") << std::string(70, 'x');
  const auto stats = cache_reaper_thread(CacheReaperJob{root, {}, 0});
  // 30 + 70 = 100 bytes found and 30 freed, all of them old. The second run finds the remaining 70
  // and frees nothing, yet still reports that total.
  EXPECT_EQ(stats, (ingest::CacheReclaimStats{100, 30, 0, 30}));
  EXPECT_EQ(cache_reaper_thread(CacheReaperJob{root, {}, 1000}), (ingest::CacheReclaimStats{70, 0, 0, 0}));
  // The touch job only touches groups in use.
  touch_in_use_cache_thread(CacheTouchJob{root, {"0123456789abcdef"}});
  EXPECT_TRUE(fs::exists(root / "0123456789abcdef-clip.pcm"));
  // The checks above are EXPECTs, which do not leave the test, so a failed one still reaches this
  // cleanup.
  fs::remove_all(root);
}

}  // namespace
}  // namespace quarn::ui
