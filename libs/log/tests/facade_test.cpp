// The process-wide logger: start-up, the facade, the failure reporters and the
// supervised workers, all through the one logger `init_logging` installs.
#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/log/crash.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/log/logger.hpp"
#include "quarn/log/worker.hpp"
#include "test_dir.hpp"

namespace quarn::log {
namespace {

using testing::read_file;
using testing::TestDir;

// One state folder for the whole process, as the program has.
const std::filesystem::path& state_dir() {
  // Declared before `started`, because the initializer below already uses its path.
  static TestDir dir;  // removed at exit
  // The initializer of a local static runs once, so the logger is installed by whichever test
  // calls this first. Tests that don't need the path call it too, which lets any of them run alone
  // or in another order.
  static const bool started = [] {
    // Cleared before `init_logging`, so that a filter or an echo set in the developer's shell
    // cannot change which records are kept.
    unsetenv("QUARN_LOG");
    unsetenv("QUARN_LOG_STDERR");
    LogConfig config = LogConfig::create(dir.path() / "logs", dir.path() / "reports", "0.0.3");
    config.with_context("build.channel", "stable");
    init_logging(std::move(config));
    return true;
  }();
  (void)started;
  return dir.path();
}

// Reads the newest breadcrumb as `target | message`, or an empty string if there is none. It says
// something about the call just made only while no other thread logs in between.
std::string last_message() {
  const auto crumbs = breadcrumbs(1);
  return crumbs.empty() ? std::string() : crumbs[0].target + " | " + crumbs[0].message;
}

TEST(Facade, StartUpOnceThenRecordsThroughTheFilter) {
  const auto& dir = state_dir();
  const auto path = run_log_path();
  EXPECT_EQ(path.parent_path(), dir / "logs");
  EXPECT_TRUE(path.filename().string().starts_with("run-"));
  // A second start-up changes nothing.
  init_logging(LogConfig::create(dir / "other-logs", dir / "other-reports", "9"));
  EXPECT_EQ(run_log_path(), path);

  // With no filter in the environment, targets starting with `quarn` are kept from info up and
  // others from warn up. `quarn_test` matches by plain prefix, `other` falls to the default.
  EXPECT_TRUE(enabled(Level::info, "quarn_test"));
  EXPECT_FALSE(enabled(Level::debug, "quarn_test"));
  EXPECT_FALSE(enabled(Level::info, "other"));
  EXPECT_TRUE(enabled(Level::warn, "other"));
  info("quarn_test", "value {} and {:.1f}", 42, 2.5);
  debug("quarn_test", "not kept {}", 1);
  QUARN_LOG_WARN("other::module", "braces {{}} stay");
  info("other::module", "not kept");
  // Must come before the file is read, as records may not have reached the disk yet.
  flush_logging();
  const std::string text = read_file(path);
  EXPECT_NE(text.find("INFO  quarn_test: value 42 and 2.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WARN  other::module: braces {} stay\n"), std::string::npos) << text;
  // Both refused records contain these words, the debug one and the info one for `other::module`,
  // so one search covers them.
  EXPECT_EQ(text.find("not kept"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "other-logs"));
}

// The smallest error type with a chain: `message()` for the text and `cause()` for the next error,
// null at the end. Holding the inner error through a shared pointer lets the type contain itself
// and still be copied.
struct ChainError {
  std::string text;
  std::shared_ptr<ChainError> inner;
  [[nodiscard]] const std::string& message() const { return text; }
  [[nodiscard]] const ChainError* cause() const { return inner.get(); }
};

// `depth` counts the causes below the first error, so `chain_of(0)` has none and `chain_of(10)`
// runs from `level 0` to `level 10`.
ChainError chain_of(int depth) {
  ChainError e{"level 0", nullptr};
  ChainError* at = &e;
  for (int i = 1; i <= depth; ++i) {
    at->inner = std::make_shared<ChainError>(ChainError{"level " + std::to_string(i), nullptr});
    at = at->inner.get();
  }
  return e;
}

TEST(Failure, LogsTheChainAndReturnsTheFirstLine) {
  state_dir();
  EXPECT_EQ(report_failure("Could not save shortcuts", std::string("access denied")),
            "Could not save shortcuts: access denied");
  EXPECT_EQ(last_message(), "quarn::failure | Could not save shortcuts: access denied");

  EXPECT_EQ(log_failure("Import failed", chain_of(0)), "Import failed: level 0");
  EXPECT_EQ(last_message(), "quarn::failure | Import failed: level 0");

  // Of the ten causes the log keeps the first eight, so levels 9 and 10 are missing from `want`.
  // The returned text is the first line alone, with no causes.
  EXPECT_EQ(log_failure("Export failed", chain_of(10)), "Export failed: level 0");
  std::string want = "quarn::failure | Export failed: level 0";
  for (int i = 1; i <= 8; ++i) want += "\n  caused by: level " + std::to_string(i);
  EXPECT_EQ(last_message(), want);

  // Errors are read through message() alone; other shapes are refused at compile time.
  EXPECT_EQ(log_failure("Open", std::make_error_code(std::errc::no_such_file_or_directory)),
            "Open: No such file or directory");
  // A standard exception offers `what()` and a string offers neither, so both lack the `message()`
  // the concept asks for.
  static_assert(!ErrorWithText<std::runtime_error>);
  static_assert(!ErrorWithText<std::string>);
  EXPECT_EQ(log_failure("Start", SpawnError{11, "Resource temporarily unavailable"}),
            "Start: Resource temporarily unavailable");

  EXPECT_EQ(report_failure("Export failed", std::string("ffmpeg exited with 1")),
            "Export failed: ffmpeg exited with 1");
  EXPECT_EQ(last_message(), "quarn::failure | Export failed: ffmpeg exited with 1");
  // Braces in the error text must come through as they are, which shows that the text is not used
  // as a format string.
  EXPECT_EQ(report_failure_display("A", "b {}"), "A: b {}");
  EXPECT_EQ(last_message(), "quarn::failure | A: b {}");
  EXPECT_EQ(report_failure_str("A", "c"), "A: c");
}

TEST(Thread, SpawnNamesTheThreadAndTellsAReturnFromADeath) {
  state_dir();
  std::string seen;
  auto t = spawn("quarn-a-very-long-thread-name", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(t.has_value());
  // `seen` is written by the new thread without a lock. Joining first is what orders that write
  // before the read below.
  EXPECT_TRUE(t->join());
  EXPECT_EQ(seen, "quarn-a-very-lo");  // the kernel's 15 bytes
  // Never half a character: 16 bytes cut to 14 rather than 15.
  auto accented = spawn("quarn-\u00e9\u00e9\u00e9\u00e9\u00e9", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(accented.has_value());
  accented->join();
  EXPECT_EQ(seen, "quarn-\u00e9\u00e9\u00e9\u00e9");

  auto dies = spawn("quarn-dies", [] { throw std::runtime_error("thread body gave up"); });
  ASSERT_TRUE(dies.has_value());
  // An exception leaving the body does not end the process: `join` returns false and a crash
  // report is written. The check on the log takes just the start of the message, as the rest
  // varies.
  EXPECT_FALSE(dies->join());
  EXPECT_EQ(last_message().find("quarn::panic | crash report written to "), 0u) << last_message();

  // A background thread is ten steps nicer than the one that started it; the
  // starter keeps its own priority.
  const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  // Outside the nice range of -20 to 19, so a body that did not run cannot pass for a real
  // reading.
  int inside = -100;
  auto background = spawn(
      "quarn-behind", [&] { inside = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); },
      SpawnOptions{.background = true});
  ASSERT_TRUE(background.has_value());
  background->join();
  // Nice values stop at 19: a start at 0 gives 10, but a start at 12 gives 19 and not 22.
  EXPECT_EQ(inside, std::min(before + 10, 19));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), before);

  // A size of 2^50 is far more than can be granted, so the start fails. That must come back as an
  // error value with a text, not as an exception.
  const auto refused = spawn(
      "quarn-huge", [] {}, SpawnOptions{std::size_t{1} << 50});
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().message().empty());
}

template <typename T>
WorkerExit<T> wait_for_exit(WorkerSlot<T>& slot) {
  // There is no time limit, and an empty slot also reads as `WorkerRunning`. Call this only after
  // a job was started in the slot, or it loops forever.
  while (true) {
    auto exit = watch_worker_exit(slot);
    if (!std::holds_alternative<WorkerRunning>(exit)) return exit;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(Worker, OneJobPerSlotCollectedWithoutWaiting) {
  state_dir();
  WorkerSlot<int> slot;
  EXPECT_TRUE(std::holds_alternative<WorkerRunning>(watch_worker_exit(slot)));  // empty slot
  std::promise<void> release;
  // Shared because the job captures the gate by value, and a plain future cannot be copied. Until
  // `release` is set the job stays blocked, which makes the "still running" checks below
  // independent of timing.
  auto gate = release.get_future().share();
  ASSERT_TRUE(spawn_named_worker(slot, "quarn-silence", [gate] {
    gate.wait();
    return 7;
  }));
  bool second_ran = false;
  // Refused because the slot is taken. The flag, checked after the first job has ended, shows that
  // the second body was dropped and not queued.
  EXPECT_FALSE(spawn_named_worker(slot, "quarn-silence", [&] {
    second_ran = true;
    return 8;
  }));
  // Still running: nothing, and the slot keeps its job.
  EXPECT_TRUE(std::holds_alternative<WorkerRunning>(watch_worker_exit(slot)));
  EXPECT_TRUE(slot.running());
  release.set_value();
  const auto exit = wait_for_exit(slot);
  ASSERT_TRUE(std::holds_alternative<WorkerFinished<int>>(exit));
  EXPECT_EQ(std::get<WorkerFinished<int>>(exit).value, 7);
  // Collecting the result empties the slot, which is why the next job can start in it.
  EXPECT_FALSE(slot.running());
  EXPECT_FALSE(second_ran);
  ASSERT_TRUE(spawn_named_worker(slot, "quarn-silence", [] { return 9; }));
  EXPECT_EQ(std::get<WorkerFinished<int>>(wait_for_exit(slot)).value, 9);

  WorkerSlot<void> plain;
  bool ran = false;
  ASSERT_TRUE(spawn_named_worker(plain, "quarn-cache-reaper", [&] { ran = true; }));
  EXPECT_TRUE(std::holds_alternative<WorkerFinished<void>>(wait_for_exit(plain)));
  EXPECT_TRUE(ran);
}

TEST(Worker, ADeadJobIsReportedOnceAndTheSlotFreed) {
  const auto reports = state_dir() / "reports";
  // Other tests in this process may have left reports in the same folder, so the check below
  // compares with this count. It needs fewer than twenty reports here, because a write prunes back
  // to twenty.
  const std::size_t before = list_crash_reports(reports).size();
  WorkerSlot<std::string> slot;
  // The return type is spelled out because a body that only throws would be deduced as `void` and
  // would not fit a string slot.
  ASSERT_TRUE(spawn_named_worker(slot, "quarn-silence",
                                 []() -> std::string { throw std::runtime_error("silence analysis failed"); }));
  EXPECT_TRUE(std::holds_alternative<WorkerDied>(wait_for_exit(slot)));
  EXPECT_EQ(last_message(), "quarn::failure | A background worker stopped unexpectedly: quarn-silence");
  EXPECT_FALSE(slot.running());
  EXPECT_EQ(list_crash_reports(reports).size(), before + 1);
  // Oldest first: the panic record, the note that a report was written, then the failure logged
  // when the slot was collected.
  const auto crumbs = breadcrumbs(3);
  ASSERT_EQ(crumbs.size(), 3u);
  EXPECT_EQ(crumbs[0].message.find("panic in thread 'quarn-silence' at "), 0u) << crumbs[0].message;
  EXPECT_NE(crumbs[0].message.find(": silence analysis failed"), std::string::npos);
  ASSERT_TRUE(spawn_named_worker(slot, "quarn-silence", [] { return std::string("ok"); }));
  EXPECT_EQ(std::get<WorkerFinished<std::string>>(wait_for_exit(slot)).value, "ok");
}

// What the exit hook below saw: how often it ran, and a gate the test waits on.
std::atomic<int> g_exits{0};
// The hook is a plain function and cannot capture, so it reaches the promise through this pointer.
// It must be set before the job starts.
std::promise<void>* g_exited = nullptr;

// Counts before it signals, so the waiting test sees the new count. A second run on the same
// promise would throw from `set_value` and, under `noexcept`, end the process.
void note_exit() noexcept {
  ++g_exits;
  g_exited->set_value();
  // Lingers, so that a hook run before the job could be collected is caught by the
  // test's single look rather than hidden by the thread finishing meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The frame loop never waits for a job: it is woken by the job's exit hook and looks
// once. That one look must find the job's end, whether it returned or died.
TEST(Worker, TheExitHookRunsOnceTheJobCanBeCollected) {
  state_dir();
  for (const bool dies : {false, true}) {
    std::promise<void> exited;
    g_exited = &exited;
    g_exits = 0;
    WorkerSlot<int> slot;
    ASSERT_TRUE(spawn_named_worker(
        slot, "quarn-export",
        [dies] {
          if (dies) throw std::runtime_error("export failed");
          return 3;
        },
        SpawnOptions{.on_exit = &note_exit}));
    exited.get_future().wait();
    // Looks once, directly. `wait_for_exit` would poll until the thread ended and so hide a hook
    // that ran too early.
    const auto exit = watch_worker_exit(slot);
    if (dies) {
      EXPECT_TRUE(std::holds_alternative<WorkerDied>(exit)) << "the hook ran before the death could be collected";
    } else {
      ASSERT_TRUE(std::holds_alternative<WorkerFinished<int>>(exit)) << "the hook ran before the result was there";
      EXPECT_EQ(std::get<WorkerFinished<int>>(exit).value, 3);
    }
    EXPECT_EQ(g_exits.load(), 1);
  }
  // The promise it pointed to was local to the loop and is gone.
  g_exited = nullptr;
}

TEST(Worker, AThreadThatCannotStartIsLogged) {
  state_dir();
  WorkerSlot<int> slot;
  // The same oversized request as in the thread test. The caller gets false, the slot stays free
  // for another try, and the reason goes to the log.
  EXPECT_FALSE(spawn_named_worker(
      slot, "quarn-loudness", [] { return 1; }, SpawnOptions{std::size_t{1} << 50}));
  EXPECT_FALSE(slot.running());
  EXPECT_EQ(last_message().find("quarn::failure | Could not start quarn-loudness: "), 0u) << last_message();
}

}  // namespace
}  // namespace quarn::log
