#pragma once
// Crash reports: when a thread dies by an escaping exception, std::terminate or a
// fatal signal, the crash hook logs "panic in thread '{}' at {}: {}" under the target
// "quarn::panic", flushes the log and writes one JSON report holding the message, the
// place, the stack, the last 512 log records and the context facts. The hook is
// installed by `init_logging`.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/log/log.hpp"
#include "quarn/log/logger.hpp"

namespace quarn::log {

// Reads the loaded objects' debug information on a worker, so that a crash report
// need not read it in its handler. The reading holds the loader's lock, which every
// library load waits for, so a program calls this once its start-up has loaded what
// it loads (quarn: after its first frame). Once per process; nothing before
// `init_logging`.
void warm_stack_information();

struct CrashLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // "file:line:column"
  [[nodiscard]] std::string text() const;
  [[nodiscard]] std::string to_json() const;
  bool operator==(const CrashLocation&) const = default;
};

struct CrashReport {
  std::uint32_t schema_version = 1;
  std::string id;
  std::string kind = "panic";
  std::string app_version;
  std::string profile = "release";
  std::string os = "linux";
  std::string arch = "x86_64";
  std::string occurred_at;
  std::string thread;
  std::string message;
  CrashLocation location;
  std::string backtrace;
  std::string fingerprint;
  std::string run_log;
  std::vector<LogRecord> breadcrumbs;
  std::map<std::string, std::string> facts;

  // Stamps, fingerprints and names the report and replaces the home folder in the
  // message, the stack, the breadcrumbs' messages and the facts' values.
  static CrashReport build(std::uint64_t at_ms, std::string_view thread, std::string_view message,
                           const CrashLocation& location, std::string_view backtrace,
                           const std::filesystem::path& run_log, std::vector<LogRecord> breadcrumbs,
                           const LogConfig& config);
  // Pretty-printed with two spaces, keys in the fixed order, no final line break.
  [[nodiscard]] std::string to_json() const;
  // Writes "{id}.json" into the folder (created when missing), never over an existing
  // report: a second crash with the same id gets "{id}-1.json" and so on. Then keeps
  // the 20 newest reports. Nothing when the file cannot be written.
  [[nodiscard]] std::optional<std::filesystem::path> write(const std::filesystem::path& reports_dir) const;
};

// FNV-1a 64 of "file:line:column" as 16 lower-case hex digits.
std::string crash_fingerprint(const CrashLocation& location);

// Every occurrence of the home folder's text replaced by "~" (exact, left to right).
std::string scrub_home_path(std::string_view text, const std::optional<std::filesystem::path>& home);

// The entries of a folder whose names are UTF-8 and end with ".json".
std::vector<std::filesystem::path> list_crash_reports(const std::filesystem::path& folder);

inline constexpr std::size_t kMaxCrashReports = 20;

// Writes a crash report for an exception caught somewhere other than a thread started
// by `spawn` (which does this itself), as if it had escaped the current thread.
void report_exception_as_panic(std::exception_ptr error) noexcept;

}  // namespace quarn::log
