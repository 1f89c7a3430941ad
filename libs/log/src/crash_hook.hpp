#pragma once
// The crash hook's entry points used inside the library.

#include <exception>
#include <filesystem>
#include <string_view>

#include "quarn/log/log.hpp"

namespace quarn::log::detail {

// Installs the terminate handler and the fatal-signal handlers once; they own the
// configuration for the rest of the process.
void install_panic_hook(LogConfig config, std::filesystem::path reports_dir);

// Called by the catch-all of every thread started through `spawn`: logs the panic
// line, flushes and writes the crash report. The thread then ends normally.
void report_escaped_exception(std::exception_ptr error) noexcept;

// The name crash reports give the calling thread (what `spawn` was asked for, before
// the kernel's 15-byte cut).
void note_thread_name(std::string_view name) noexcept;

// A per-thread stack for the fatal-signal handlers, so that a stack overflow can
// still be reported. Returns what `remove_alternate_stack` takes back.
void* install_alternate_stack() noexcept;
void remove_alternate_stack(void* stack) noexcept;

}  // namespace quarn::log::detail
