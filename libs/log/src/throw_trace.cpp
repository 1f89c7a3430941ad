// Remembers the stack of every exception at its throw, before unwinding loses it, so
// that a crash report of an exception caught by a thread's catch-all still shows
// where it was thrown. Our definition of __cxa_throw takes precedence over the C++
// runtime's, which it then calls.
#include <atomic>

#include <dlfcn.h>

#include "stack.hpp"

namespace quarn::log::detail {
namespace {
std::atomic<backtrace_state*> g_state{nullptr};
constinit thread_local ThrowTrace t_throw_trace;
}  // namespace

backtrace_state* stack_state() noexcept { return g_state.load(std::memory_order_acquire); }
void set_stack_state(backtrace_state* state) noexcept { g_state.store(state, std::memory_order_release); }
ThrowTrace& this_thread_throw_trace() noexcept { return t_throw_trace; }

}  // namespace quarn::log::detail

extern "C" {

using CxaThrow = void (*)(void*, void*, void (*)(void*));

[[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using namespace quarn::log::detail;
  if (stack_state() != nullptr) {
    ThrowTrace& t = this_thread_throw_trace();
    t.object = object;
    capture_frames(t.frames, 1);
  }
  static const auto real = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  real(object, type, destroy);
  __builtin_unreachable();
}

}  // extern "C"
