#pragma once
// Stack capture and rendering for crash reports, on libbacktrace. Capture is
// async-signal-safe; so is rendering without demangling.

#include <cstddef>
#include <cstdint>
#include <string_view>

struct backtrace_state;

namespace quarn::log::detail {

inline constexpr int kMaxFrames = 64;

struct Frames {
  std::uintptr_t pc[kMaxFrames] = {};
  int count = 0;
};

// The stack of the last exception thrown on this thread, captured at the throw.
struct ThrowTrace {
  const void* object = nullptr;  // the thrown object, as an exception_ptr holds it
  Frames frames;
};

// Set once the crash hook is installed; until then throws capture nothing.
backtrace_state* stack_state() noexcept;
void set_stack_state(backtrace_state* state) noexcept;
ThrowTrace& this_thread_throw_trace() noexcept;

void capture_frames(Frames& out, int skip) noexcept;

// Remembers where the program's own code lies (read once at start-up, in ordinary
// context), so that the place of a crash is a frame of ours, not of libc.
void note_program_text() noexcept;

struct RenderedStack {
  char* text;  // caller's buffer
  std::size_t capacity;
  std::size_t length = 0;
  char file[1024] = {};    // where the crash happened: the first frame with a source
  std::uint32_t line = 0;  // position outside the crash machinery and the C++ library
};

// Renders "  N: 0x... function\n        at file:line\n" per frame. `demangle` uses
// the C++ runtime's demangler, which allocates: never from a signal handler.
void render_frames(const Frames& frames, RenderedStack& out, bool demangle) noexcept;

}  // namespace quarn::log::detail
