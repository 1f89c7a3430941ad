#pragma once
// The logging facade every library calls:
//
//   quarn::log::info("quarn_audio::output", "opened {} at {} Hz", name, rate);
//   QUARN_LOG_WARN("quarn_update::client", "manifest refused: {}", why);
//
// A call first checks the level against the process-wide maximum and the target
// against the filter; only a record that passes is formatted, so a filtered-out call
// costs two comparisons and no allocation. Before `init_logging` records go to
// standard error when QUARN_LOG or QUARN_LOG_STDERR asks for the echo (filtered by
// QUARN_LOG as after start-up) and are dropped otherwise, so libraries and tests may
// log freely without any set-up.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace quarn::log {

// A record's level; a higher number is more verbose.
enum class Level : unsigned { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// What a filter lets through: records whose level number is at most the limit.
enum class LevelLimit : unsigned { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level) noexcept;

// Built by start-up and handed to `init_logging`; the crash reports read it later.
struct LogConfig {
  std::filesystem::path logs_dir;
  std::filesystem::path reports_dir;
  std::string app_version;
  std::optional<std::filesystem::path> home;   // USERPROFILE, else HOME, when non-empty
  std::map<std::string, std::string> context;  // facts for crash reports, ordered by key bytes

  // Reads the home folder from the environment; starts with no facts.
  static LogConfig create(std::filesystem::path logs_dir, std::filesystem::path reports_dir, std::string app_version);
  // Inserts or replaces one fact; on a temporary it returns the configuration.
  LogConfig with_context(std::string key, std::string value) &&;
  LogConfig& with_context(std::string key, std::string value) &;
};

// Starts the process's logger once: run log in `logs_dir`, writer thread "quarn-log",
// crash hook. Later calls discard their configuration.
void init_logging(LogConfig config);

// Waits (at most 2 s) until every record logged so far is handed to the operating
// system. Does nothing before `init_logging`.
void flush_logging();

namespace detail {

inline constexpr unsigned kMaxLevelUnset = 0xffu;
// The most verbose limit of the active filter, or kMaxLevelUnset until first looked up.
extern constinit std::atomic<unsigned> g_max_level;
unsigned max_level_slow() noexcept;
bool target_enabled(Level level, std::string_view target) noexcept;
void submit(Level level, std::string_view target, std::string message);

inline unsigned max_level() noexcept {
  const unsigned v = g_max_level.load(std::memory_order_relaxed);
  return v != kMaxLevelUnset ? v : max_level_slow();
}

}  // namespace detail

// Whether a record of this level and target would be kept.
inline bool enabled(Level level, std::string_view target) noexcept {
  return static_cast<unsigned>(level) <= detail::max_level() && detail::target_enabled(level, target);
}

// Records a message; `target` names the module, e.g. "quarn_update::client".
template <typename... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  detail::submit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

// An already formatted message (no braces are interpreted).
inline void record_text(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  detail::submit(level, target, std::string(message));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace quarn::log

#define QUARN_LOG_ERROR(target, ...) ::quarn::log::record(::quarn::log::Level::error, target, __VA_ARGS__)
#define QUARN_LOG_WARN(target, ...) ::quarn::log::record(::quarn::log::Level::warn, target, __VA_ARGS__)
#define QUARN_LOG_INFO(target, ...) ::quarn::log::record(::quarn::log::Level::info, target, __VA_ARGS__)
#define QUARN_LOG_DEBUG(target, ...) ::quarn::log::record(::quarn::log::Level::debug, target, __VA_ARGS__)
#define QUARN_LOG_TRACE(target, ...) ::quarn::log::record(::quarn::log::Level::trace, target, __VA_ARGS__)
