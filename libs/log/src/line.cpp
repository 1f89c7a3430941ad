/*
 * Formats log records as text lines with UTC timestamps, and names and lists the run log files.
 * Milliseconds since the Unix epoch are split into calendar fields by integer arithmetic, then
 * written digit by digit into a caller's buffer. That path allocates nothing, which lets the
 * report id code use it too.
 */
#include <system_error>

#include <fmt/core.h>

#include "quarn/log/logger.hpp"
#include "quarn/platform/thread_name.hpp"
#include "text.hpp"

namespace quarn::log {
namespace {

// Pads with zeros to width but writes longer values in full, and moves out past the digits. They
// are gathered lowest first and copied back in reverse: 7 at width 3 is held as 7, 0, 0 and comes
// out as 007.
void put_digits(char*& out, std::uint64_t value, int width) noexcept {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 24);
  while (n < width) tmp[n++] = '0';
  while (n > 0) *out++ = tmp[--n];
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  // Reached when the value matches none of the cases, for example after a cast from an integer.
  return "TRACE";
}

UtcDateTime utc_datetime_from_ms(std::uint64_t at_ms) noexcept {
  const std::uint64_t secs = at_ms / 1000;
  const auto days = static_cast<std::int64_t>(secs / 86400);
  const std::uint64_t rem = secs % 86400;
  // Civil from days (proleptic Gregorian), era-based.
  const std::int64_t z = days + 719468;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Years here start on 1
  // March, so a leap day is the last day of its year.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  // Day 11016 gives z 730484, era 4, doe 146096, yoe 399, doy 365 and mp 11, hence d 29 and m 2.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t m = mp < 10 ? mp + 3 : mp - 9;
  UtcDateTime t;
  // January and February still belong to the March-based year before: day 11016 has y 1999 and
  // becomes 29 February 2000.
  t.year = m <= 2 ? y + 1 : y;
  t.month = static_cast<std::uint32_t>(m);
  t.day = static_cast<std::uint32_t>(d);
  t.hour = static_cast<std::uint32_t>(rem / 3600);
  t.minute = static_cast<std::uint32_t>(rem / 60 % 60);
  t.second = static_cast<std::uint32_t>(rem % 60);
  t.millisecond = static_cast<std::uint32_t>(at_ms % 1000);
  return t;
}

UtcDateTime utc_datetime_now() noexcept { return utc_datetime_from_ms(platform::unix_time_ms()); }

// The buffer needs room for the terminator as well; the returned length leaves it out and is 24
// for a four-digit year.
std::size_t format_timestamp(std::uint64_t at_ms, char* out) noexcept {
  const UtcDateTime t = utc_datetime_from_ms(at_ms);
  char* p = out;
  put_digits(p, static_cast<std::uint64_t>(t.year), 4);
  *p++ = '-';
  put_digits(p, t.month, 2);
  *p++ = '-';
  put_digits(p, t.day, 2);
  *p++ = 'T';
  put_digits(p, t.hour, 2);
  *p++ = ':';
  put_digits(p, t.minute, 2);
  *p++ = ':';
  put_digits(p, t.second, 2);
  *p++ = '.';
  put_digits(p, t.millisecond, 3);
  *p++ = 'Z';
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

std::string format_log_line(const LogRecord& record) {
  char stamp[kTimestampSize];
  const std::size_t n = format_timestamp(record.at_ms, stamp);
  return fmt::format("{} {:<5} {}: {}", std::string_view(stamp, n), level_name(record.level), record.target,
                     record.message);
}

// Fixed-width date and time make names sort by start time, and the process id separates processes
// started within the same second.
std::string run_log_file_name(const UtcDateTime& when) {
  return fmt::format("run-{:04}{:02}{:02}-{:02}{:02}{:02}-{}.log", when.year, when.month, when.day, when.hour,
                     when.minute, when.second, platform::current_process_id());
}

std::vector<std::filesystem::path> list_run_logs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.starts_with("run-") && name.ends_with(".log") && platform::is_valid_utf8(name)) out.push_back(it->path());
  }
  return out;
}

}  // namespace quarn::log
