/*
 * Assembles crash reports, turns them into JSON, and stores or lists them as files in a folder.
 * The build step derives the fingerprint from the crash location, makes the id from time and
 * fingerprint, and shortens the home path in the message, backtrace, breadcrumbs and context
 * values. Writing serialises the finished report in memory, claims a new file under its id, and
 * then prunes the folder.
 */
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/log/crash.hpp"
#include "report_json.hpp"

namespace quarn::log {
namespace {

// Sink for the JSON helpers. It holds the target string by reference, so that string must outlive
// it.
struct StringOut {
  std::string& s;
  void put(std::string_view v) { s.append(v); }
};

}  // namespace

std::string CrashLocation::text() const { return fmt::format("{}:{}:{}", file, line, column); }

std::string CrashLocation::to_json() const {
  std::string s;
  StringOut out{s};
  out.put("{\n  \"file\": ");
  detail::put_json_string(out, file);
  // Appending straight to s keeps the order right because the sink buffers nothing. Doubled braces
  // are fmt's escape for one literal brace.
  s += fmt::format(",\n  \"line\": {},\n  \"column\": {}\n}}", line, column);
  return s;
}

// Depends on file, line and column alone: crashes at one position share 16 hex digits whatever
// their message or thread.
std::string crash_fingerprint(const CrashLocation& location) {
  char hex[17];
  detail::fnv1a_hex(location.text(), hex);
  return std::string(hex, 16);
}

// Scans left to right without overlap: with home /home/u, "open /home/u/a" becomes "open ~/a".
std::string scrub_home_path(std::string_view text, const std::optional<std::filesystem::path>& home) {
  if (!home) return std::string(text);
  const std::string& h = home->native();
  // An empty home would match at pos without moving it forward, and the loop below would never
  // end.
  if (h.empty() || !platform::is_valid_utf8(h)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(h, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.push_back('~');
    pos = at + h.size();
  }
  out.append(text.substr(pos));
  return out;
}

// An unreadable or absent folder gives an empty list. The order is whatever the directory
// iteration yields, so sort before relying on it.
std::vector<std::filesystem::path> list_crash_reports(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.ends_with(".json") && platform::is_valid_utf8(name)) out.push_back(it->path());
  }
  return out;
}

CrashReport CrashReport::build(std::uint64_t at_ms, std::string_view thread, std::string_view message,
                               const CrashLocation& location, std::string_view backtrace,
                               const std::filesystem::path& run_log, std::vector<LogRecord> breadcrumbs,
                               const LogConfig& config) {
  CrashReport r;
  char stamp[kTimestampSize];
  r.occurred_at.assign(stamp, format_timestamp(at_ms, stamp));
  // Has to come before the id, which embeds the first eight digits of the fingerprint.
  r.fingerprint = crash_fingerprint(location);
  char id[32];
  r.id.assign(id, detail::format_report_id(at_ms, r.fingerprint, id));
  r.app_version = config.app_version;
  r.thread = std::string(thread);
  r.message = scrub_home_path(message, config.home);
  r.location = location;
  r.backtrace = scrub_home_path(backtrace, config.home);
  r.run_log = run_log.string();
  for (auto& b : breadcrumbs) b.message = scrub_home_path(b.message, config.home);
  r.breadcrumbs = std::move(breadcrumbs);
  for (const auto& [k, v] : config.context) r.facts.emplace(k, scrub_home_path(v, config.home));
  return r;
}

std::string CrashReport::to_json() const {
  std::string s;
  StringOut out{s};
  detail::ReportFields f;
  f.id = id;
  f.app_version = app_version;
  f.profile = profile;
  f.os = os;
  f.arch = arch;
  f.occurred_at = occurred_at;
  f.thread = thread;
  f.message = message;
  f.file = location.file;
  f.line = location.line;
  f.column = location.column;
  f.backtrace = backtrace;
  f.fingerprint = fingerprint;
  f.run_log = run_log;
  detail::emit_report(
      out, f,
      [&](auto&& emit) {
        for (const auto& b : breadcrumbs) emit(b.at_ms, b.level, b.target, b.message);
      },
      [&](auto&& emit) {
        for (const auto& [k, v] : facts) emit(k, v);
      });
  return s;
}

std::optional<std::filesystem::path> CrashReport::write(const std::filesystem::path& reports_dir) const {
  std::error_code ec;
  std::filesystem::create_directories(reports_dir, ec);
  if (ec) return std::nullopt;
  const std::string json = to_json();
  char path[4096];
  // The id may get a numeric suffix if its name is taken, so the real name is the one left in
  // path.
  const int fd = detail::create_report_file(reports_dir.c_str(), id, path, sizeof path);
  if (fd < 0) return std::nullopt;
  std::size_t done = 0;
  bool ok = true;
  while (done < json.size()) {
    const ssize_t n = ::write(fd, json.data() + done, json.size() - done);
    // A signal interrupted the call before any byte was written; retry from the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A report cut short would be broken JSON, so the file is unlinked and the caller gets nullopt.
  if (!ok) {
    ::unlink(path);
    return std::nullopt;
  }
  std::filesystem::path written(path);
  // Naming the new file as the spare keeps it from being pruned even if it sorts first, as after
  // the clock was set back.
  detail::prune_reports(reports_dir.c_str(), kMaxCrashReports, written.filename().native());
  return written;
}

}  // namespace quarn::log
