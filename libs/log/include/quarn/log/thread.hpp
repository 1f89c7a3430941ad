#pragma once
// The one way the program starts a thread: named (the kernel's 15-byte name), with a
// catch-all around its body so that an exception escaping it is logged and leaves a
// crash report instead of ending the process silently.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quarn::log {

struct SpawnError {
  int code = 0;        // errno-style code of the failed thread creation
  std::string detail;  // shown to people
  [[nodiscard]] std::string message() const { return detail; }
};

struct SpawnOptions {
  std::size_t stack_size = 0;  // 0: the platform's default
  // Ten steps nicer (`platform::make_current_thread_background`): a decode the window
  // shows when it lands must not take the processor from the window's own thread.
  bool background = false;
  // Called on the thread once it is marked finished, however its body ended: a
  // collector that never waits (the frame loop) learns at once that there is
  // something to collect.
  void (*on_exit)() noexcept = nullptr;
};

struct ThreadState;

// A started thread. Dropping a handle that was not joined detaches the thread.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  [[nodiscard]] bool joinable() const noexcept { return state_ != nullptr; }
  // The body has returned or died; never blocks.
  [[nodiscard]] bool finished() const noexcept;
  // Waits for the end; true when the body returned, false when it died by an exception.
  bool join();
  void detach() noexcept;
  [[nodiscard]] const std::string& name() const noexcept;

 private:
  friend std::expected<Thread, SpawnError> spawn(std::string name, std::function<void()> body, SpawnOptions options);
  std::shared_ptr<ThreadState> state_;
};

[[nodiscard]] std::expected<Thread, SpawnError> spawn(std::string name, std::function<void()> body,
                                                      SpawnOptions options = {});

}  // namespace quarn::log
