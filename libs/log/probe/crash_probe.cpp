// Dies in the way its first argument names, with logging started on the state folder
// given as the second: "null-pointer" (SIGSEGV on the thread "quarn-decode"), "abort"
// (on the main thread), "worker-throw" (an exception in the supervised worker
// "quarn-ingest"; the process goes on and exits 0), "main-throw" (an exception that
// escapes main), "stack-overflow" (on the thread "quarn-deep"). "before-start" logs
// without starting logging.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "quarn/log/log.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/log/worker.hpp"

namespace {

constexpr const char* kTarget = "quarn_probe";

// Global and volatile, so that the compiler cannot see the null and drop the store.
int* volatile g_pointer = nullptr;

[[gnu::noinline]] void write_through_null_pointer() { *g_pointer = 42; }

int volatile g_never = -1;

[[gnu::noinline]] int recurse_forever(int depth) {
  if (depth == g_never) return 0;
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  return recurse_forever(depth + 1) + pad[0];
}

[[gnu::noinline]] void abort_now() { std::abort(); }

[[gnu::noinline]] int decode_something() { throw std::runtime_error("decoder exploded at frame 7"); }

[[gnu::noinline]] void throw_from_main() { throw std::logic_error("main gave up on /home/probe-user/Videos/a.mp4"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string state = argv[2];
  if (mode == "before-start") {
    // Logging was never started: records go to standard error when asked, else nowhere.
    quarn::log::info(kTarget, "before start-up {}", 1);
    quarn::log::debug(kTarget, "too verbose");
    quarn::log::warn("other", "foreign warning");
    quarn::log::info("other", "foreign info");
    quarn::log::flush_logging();
    return 0;
  }
  quarn::log::init_logging(quarn::log::LogConfig::create(state + "/logs", state + "/reports", "0.0.3")
                               .with_context("build.channel", "stable")
                               .with_context("ffmpeg", "/usr/bin/ffmpeg"));
  quarn::log::info(kTarget, "probe started: {}", mode);
  if (mode == "null-pointer") {
    auto t = quarn::log::spawn("quarn-decode", [] { write_through_null_pointer(); });
    if (t) t->join();
  } else if (mode == "stack-overflow") {
    auto t = quarn::log::spawn("quarn-deep", [] { recurse_forever(0); });
    if (t) t->join();
  } else if (mode == "abort") {
    abort_now();
  } else if (mode == "worker-throw") {
    quarn::log::WorkerSlot<int> slot;
    quarn::log::spawn_named_worker(slot, "quarn-ingest", [] { return decode_something(); });
    while (true) {
      const auto exit = quarn::log::watch_worker_exit(slot);
      if (std::holds_alternative<quarn::log::WorkerDied>(exit)) break;
      if (std::holds_alternative<quarn::log::WorkerFinished<int>>(exit)) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    quarn::log::info(kTarget, "probe carried on");
    quarn::log::flush_logging();
    return 0;
  } else if (mode == "main-throw") {
    throw_from_main();
  }
  quarn::log::flush_logging();
  return 1;
}
