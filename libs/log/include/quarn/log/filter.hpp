#pragma once
// Which levels pass for which targets, read from QUARN_LOG ("warn,quarn=info" when
// unset). The longest directive name that is a byte prefix of the target decides.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/log/log.hpp"

namespace quarn::log {

struct LogDirective {
  std::string name;  // never empty
  LevelLimit limit = LevelLimit::trace;
  bool operator==(const LogDirective&) const = default;
};

struct LogFilter {
  LevelLimit default_limit = LevelLimit::warn;
  // Longest name first, equal lengths in ascending byte order; names unique.
  std::vector<LogDirective> directives;

  // Never fails: unusable pieces are ignored.
  static LogFilter parse(std::string_view text);
  // QUARN_LOG, or the default when it is unset, empty after trimming or not UTF-8.
  static LogFilter from_env();

  [[nodiscard]] LevelLimit level_for(std::string_view target) const noexcept;
  [[nodiscard]] bool admits(Level level, std::string_view target) const noexcept {
    return static_cast<unsigned>(level) <= static_cast<unsigned>(level_for(target));
  }
  // The most verbose limit of the default and every directive.
  [[nodiscard]] LevelLimit most_verbose() const noexcept;
  bool operator==(const LogFilter&) const = default;
};

inline constexpr std::string_view kDefaultFilter = "warn,quarn=info";

// "off", "error", "warn"/"warning", "info", "debug", "trace" in any ASCII case,
// surrounding white space ignored.
std::optional<LevelLimit> parse_log_level(std::string_view text);

// Whether QUARN_LOG (else QUARN_LOG_STDERR) asks for the standard-error echo: set,
// non-empty and not exactly "0", tested untrimmed.
bool echo_from_env();

}  // namespace quarn::log
