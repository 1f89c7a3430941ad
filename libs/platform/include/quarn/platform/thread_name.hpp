#pragma once
// The calling thread's name as the kernel knows it (15 bytes at most), the process
// id and the wall clock. Everything here is async-signal-safe except where noted.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarn::platform {

// Sets the calling thread's name, cut to 15 bytes (the kernel's limit) at a UTF-8
// boundary. Not async-signal-safe (copies into a stack buffer only, but calls pthread).
void set_current_thread_name(std::string_view name) noexcept;

// Writes the calling thread's name, NUL-terminated, into `out` (at least 16 bytes) and
// returns its length; 0 when the kernel has none.
std::size_t current_thread_name(char* out, std::size_t size) noexcept;

// Makes the calling thread ten steps nicer than it was (at most the lowest priority),
// as background children are: work nobody waits for then takes the processor only
// when the window's thread and its drawing do not. Not async-signal-safe.
void make_current_thread_background() noexcept;

// Whether the caller is the process's first thread.
bool is_main_thread() noexcept;

std::int64_t current_process_id() noexcept;
std::int64_t current_thread_id() noexcept;

// Milliseconds since 1970-01-01T00:00:00Z; 0 when the clock reads earlier.
std::uint64_t unix_time_ms() noexcept;

}  // namespace quarn::platform
