#pragma once
// The crash hook's entry points used inside the library.

#include <exception>
#include <filesystem>

#include "quarn/log/log.hpp"

namespace quarn::log::detail {

// Installs the terminate handler and the fatal-signal handlers once; they own the
// configuration for the rest of the process.
void install_panic_hook(LogConfig config, std::filesystem::path reports_dir);

// Called by the catch-all of every thread started through `spawn`: logs the panic
// line, flushes and writes the crash report. The thread then ends normally.
void report_escaped_exception(std::exception_ptr error) noexcept;

}  // namespace quarn::log::detail
