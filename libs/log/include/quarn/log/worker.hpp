#pragma once
// Supervised background jobs: a slot per kind of job, owned by the UI thread. A job
// starts only when its slot is empty; the UI collects it once per frame without ever
// waiting, and a job that died by an exception is logged as
// "A background worker stopped unexpectedly: {name}" (its crash report was already
// written on its own thread).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "quarn/log/failure.hpp"
#include "quarn/log/thread.hpp"

namespace quarn::log {

// What a finished job hands back: its result, or std::monostate for a void job.
template <typename T>
using WorkerValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
class WorkerSlot {
 public:
  [[nodiscard]] bool running() const noexcept { return thread_.joinable(); }
  [[nodiscard]] std::string_view name() const noexcept { return name_; }
  // Waits for the job and drops its result or its death without a report.
  void wait_and_drop() {
    if (thread_.joinable()) {
      Thread thread = std::move(thread_);
      (void)thread.join();
    }
    result_.reset();
    name_.clear();
  }

 private:
  template <typename U, typename Job>
  friend bool spawn_named_worker(WorkerSlot<U>&, std::string_view, Job&&, SpawnOptions);
  template <typename U>
  friend struct WorkerCollect;

  Thread thread_;
  std::string name_;
  std::shared_ptr<std::optional<WorkerValue<T>>> result_;
};

struct WorkerRunning {};
struct WorkerDied {};
template <typename T>
struct WorkerFinished {
  WorkerValue<T> value;
};

// Nothing (no job or still running), finished with the job's result, or died.
template <typename T>
using WorkerExit = std::variant<WorkerRunning, WorkerFinished<T>, WorkerDied>;

// Starts `job` on a thread named `name` when the slot is empty. False when a job of
// this slot is still running (the new one is dropped, nothing logged) or when the
// thread cannot start ("Could not start {name}" is logged).
template <typename T, typename Job>
bool spawn_named_worker(WorkerSlot<T>& slot, std::string_view name, Job&& job, SpawnOptions options = {}) {
  if (slot.thread_.joinable()) return false;
  auto result = std::make_shared<std::optional<WorkerValue<T>>>();
  auto started = spawn(
      std::string(name),
      [result, job = std::forward<Job>(job)]() mutable {
        if constexpr (std::is_void_v<T>) {
          job();
          result->emplace();
        } else {
          result->emplace(job());
        }
      },
      options);
  if (!started) {
    log_failure(fmt::format("Could not start {}", name), started.error());
    return false;
  }
  slot.thread_ = std::move(*started);
  slot.name_ = std::string(name);
  slot.result_ = std::move(result);
  return true;
}

template <typename T>
struct WorkerCollect {
  static WorkerExit<T> run(WorkerSlot<T>& slot) {
    if (!slot.thread_.joinable() || !slot.thread_.finished()) return WorkerRunning{};
    Thread thread = std::move(slot.thread_);
    const std::string name = std::move(slot.name_);
    auto result = std::move(slot.result_);
    slot.name_.clear();
    const bool returned = thread.join();  // already finished: does not block
    if (returned && result && result->has_value()) return WorkerFinished<T>{std::move(**result)};
    report_failure_display("A background worker stopped unexpectedly", name);
    return WorkerDied{};
  }
};

// Once per frame on the UI thread; never blocks.
template <typename T>
WorkerExit<T> watch_worker_exit(WorkerSlot<T>& slot) {
  return WorkerCollect<T>::run(slot);
}

}  // namespace quarn::log
