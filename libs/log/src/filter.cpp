/*
 * Turns a comma-separated text such as "info,net=debug" into a default limit plus limits for
 * target prefixes, and looks up the limit for a target. Parsing leaves the directives sorted
 * longest name first, and the lookup depends on that order because it stops at the first match.
 * The environment supplies the text and also decides whether lines are echoed.
 */
#include "quarn/log/filter.hpp"

#include <algorithm>
#include <cstdlib>

#include "quarn/platform/ascii.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::log {

// Blank or unknown text gives nullopt, which parse uses to tell a bare level from a bare target
// name.
std::optional<LevelLimit> parse_log_level(std::string_view text) {
  const std::string_view t = platform::trim_unicode_space(text);
  if (t.empty()) return std::nullopt;
  struct Name {
    std::string_view name;
    LevelLimit limit;
  };
  static constexpr Name kNames[] = {
      {"off", LevelLimit::off},      {"error", LevelLimit::error}, {"warn", LevelLimit::warn},
      {"warning", LevelLimit::warn}, {"info", LevelLimit::info},   {"debug", LevelLimit::debug},
      {"trace", LevelLimit::trace},
  };
  for (const auto& n : kNames) {
    if (platform::equals_ascii_lower(t, n.name)) return n.limit;
  }
  return std::nullopt;
}

LogFilter LogFilter::parse(std::string_view text) {
  LogFilter filter;
  std::optional<LevelLimit> default_limit;
  std::size_t start = 0;
  // After a trailing comma start equals text.size(); the last piece is then empty and skipped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view piece = platform::trim_unicode_space(text.substr(start, end - start));
    start = end + 1;
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq != std::string_view::npos) {
        const std::string_view name = platform::trim_unicode_space(piece.substr(0, eq));
        const auto limit = parse_log_level(piece.substr(eq + 1));
        // A piece with an empty name or unknown level is dropped whole: "net=loud" has no effect.
        if (!name.empty() && limit) filter.directives.push_back({std::string(name), *limit});
      } else if (const auto limit = parse_log_level(piece)) {
        // The last bare level wins, so "info,debug" defaults to debug.
        default_limit = limit;
      } else {
        // A name without a level admits everything: "net" means "net=trace".
        filter.directives.push_back({std::string(piece), LevelLimit::trace});
      }
    }
    if (comma == std::string_view::npos) break;
  }
  filter.default_limit = default_limit.value_or(LevelLimit::warn);
  // Longer names go first so that "net::http" is tried before "net". Ordering equal lengths by
  // name puts duplicates side by side, which std::unique needs.
  std::stable_sort(filter.directives.begin(), filter.directives.end(),
                   [](const LogDirective& a, const LogDirective& b) {
                     if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
                     return a.name < b.name;
                   });
  // Of several directives for one name the one written first stays (stable sort).
  filter.directives.erase(std::unique(filter.directives.begin(), filter.directives.end(),
                                      [](const LogDirective& a, const LogDirective& b) { return a.name == b.name; }),
                          filter.directives.end());
  return filter;
}

LogFilter LogFilter::from_env() {
  const char* raw = std::getenv("QUARN_LOG");
  if (raw == nullptr) return parse(kDefaultFilter);
  const std::string_view value(raw);
  if (!platform::is_valid_utf8(value) || platform::trim_unicode_space(value).empty()) {
    return parse(kDefaultFilter);
  }
  return parse(value);
}

LevelLimit LogFilter::level_for(std::string_view target) const noexcept {
  for (const auto& d : directives) {
    if (target.starts_with(d.name)) return d.limit;
  }
  return default_limit;
}

// Relies on larger LevelLimit values being more verbose. The result is an upper bound over all
// targets, so it can reject a level before the target is looked at.
LevelLimit LogFilter::most_verbose() const noexcept {
  LevelLimit most = default_limit;
  for (const auto& d : directives) {
    if (static_cast<unsigned>(d.limit) > static_cast<unsigned>(most)) most = d.limit;
  }
  return most;
}

bool echo_from_env() {
  const auto asks = [](const char* name) {
    const char* v = std::getenv(name);
    // Unset, empty and exactly "0" mean no; other text, even "off", means yes.
    return v != nullptr && v[0] != '\0' && std::string_view(v) != "0";
  };
  return asks("QUARN_LOG") || asks("QUARN_LOG_STDERR");
}

}  // namespace quarn::log
