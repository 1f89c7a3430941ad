#include "quarn/log/thread.hpp"

#include <atomic>
#include <system_error>
#include <utility>

#include <cxxabi.h>
#include <pthread.h>

#include "crash_hook.hpp"
#include "quarn/platform/thread_name.hpp"

namespace quarn::log {

struct ThreadState {
  std::string name;
  std::function<void()> body;
  pthread_t handle{};
  std::atomic<bool> finished{false};
  bool died = false;  // written before `finished` is released
  bool background = false;
  void (*on_exit)() noexcept = nullptr;
};

namespace {

void* thread_main(void* arg) {
  // The creator holds one reference until it returns; this one keeps the state alive
  // for a detached thread.
  auto state = *static_cast<std::shared_ptr<ThreadState>*>(arg);
  delete static_cast<std::shared_ptr<ThreadState>*>(arg);
  platform::set_current_thread_name(state->name);
  if (state->background) platform::make_current_thread_background();
  detail::note_thread_name(state->name);
  // However the body ends, pthread_exit included, the thread is marked finished.
  struct End {
    ThreadState& state;
    void* alt_stack;
    ~End() {
      state.body = nullptr;
      detail::remove_alternate_stack(alt_stack);
      const auto on_exit = state.on_exit;
      state.finished.store(true, std::memory_order_release);
      if (on_exit != nullptr) on_exit();
    }
  } end{*state, detail::install_alternate_stack()};
  try {
    state->body();
  } catch (abi::__forced_unwind&) {
    // Cancellation and pthread_exit unwind through here and must go on.
    throw;
  } catch (...) {
    state->died = true;
    detail::report_escaped_exception(std::current_exception());
  }
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() { detach(); }

bool Thread::finished() const noexcept { return state_ != nullptr && state_->finished.load(std::memory_order_acquire); }

bool Thread::join() {
  if (!state_) return false;
  pthread_join(state_->handle, nullptr);
  const bool returned = !state_->died;
  state_.reset();
  return returned;
}

void Thread::detach() noexcept {
  if (!state_) return;
  pthread_detach(state_->handle);
  state_.reset();
}

const std::string& Thread::name() const noexcept {
  static const std::string kNone;
  return state_ ? state_->name : kNone;
}

std::expected<Thread, SpawnError> spawn(std::string name, std::function<void()> body, SpawnOptions options) {
  auto state = std::make_shared<ThreadState>();
  state->name = std::move(name);
  state->body = std::move(body);
  state->background = options.background;
  state->on_exit = options.on_exit;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = 0;
  if (options.stack_size != 0) rc = pthread_attr_setstacksize(&attr, options.stack_size);
  auto* arg = new std::shared_ptr<ThreadState>(state);
  if (rc == 0) rc = pthread_create(&state->handle, &attr, thread_main, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    return std::unexpected(SpawnError{rc, std::error_code(rc, std::generic_category()).message()});
  }
  Thread t;
  t.state_ = std::move(state);
  return t;
}

}  // namespace quarn::log
