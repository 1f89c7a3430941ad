/*
 * Decides where the program keeps its config, cache, state and temporary files. Each root is a
 * chain of candidates tried in order: an explicit override variable, the sandbox of a test run,
 * the user's folders from the environment, and finally a private temporary folder. Most answers
 * are worked out again on each call, so a changed variable takes effect at once; the sandbox is
 * decided once per process. Apart from the sandbox and the temporary folder, paths are returned
 * without being created.
 */
#include "quarn/core/settings/paths.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/core/settings/files.hpp"
#include "quarn/core/settings/store.hpp"
#include "settings/env.hpp"

namespace quarn::core::settings {
namespace fs = std::filesystem;
using detail::env_raw_nonempty;
using detail::env_text;

namespace {

// A variable that must name an absolute folder to count (the XDG rule).
std::optional<fs::path> env_absolute_dir(const char* name) {
  auto value = env_text(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

// Unlike the XDG variables, HOME is accepted without a leading slash.
std::optional<fs::path> home_dir() {
  auto value = env_text("HOME");
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

fs::path system_temp_dir() {
  if (auto tmp = env_absolute_dir("TMPDIR")) return *tmp;
  return fs::path("/tmp");
}

// True when `dir` is a real folder (not a link) owned by us, tightened to 0700.
bool is_private_dir(const fs::path& dir) {
  struct stat st {};
  // lstat, so that a link under the name is seen as a link and refused, rather than judged by the
  // folder it points to.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Any group or other permission bit triggers the tightening: 0755 & 077 is 055, so the mode is
  // set to 0700. If that fails the folder does not count as private.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// The stand-ins for APPDATA and LOCALAPPDATA on Linux.
std::optional<fs::path> roaming_dir() {
  if (auto appdata = env_text("APPDATA")) return fs::path(*appdata);
  if (auto xdg = env_absolute_dir("XDG_CONFIG_HOME")) return *xdg;
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> local_dir() {
  if (auto local = env_text("LOCALAPPDATA")) return fs::path(*local);
  if (auto xdg = env_absolute_dir("XDG_CACHE_HOME")) return *xdg;
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

// Gives test programs a folder of their own, so that they leave the user's settings alone. Only a
// program run from a folder named deps qualifies: /w/deps/t running as process 42 gets
// /w/quarn-test-sandbox/42. Any failure means no sandbox, and the ordinary folders apply.
std::optional<fs::path> decide_sandbox() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return std::nullopt;
  const fs::path folder = program.parent_path();
  if (folder.filename() != "deps" || !folder.has_parent_path() || folder.parent_path() == folder) {
    return std::nullopt;
  }
  const fs::path base = folder.parent_path() / "quarn-test-sandbox";
  // Old sandboxes go before the new one is made. An earlier process with the same number may have
  // left its folder behind, and create_directories accepts one that exists.
  sweep_stale_sandboxes(base);
  fs::path sandbox = base / std::to_string(::getpid());
  fs::create_directories(sandbox, ec);
  if (ec) return std::nullopt;
  return sandbox;
}

}  // namespace

// Returns a per-user folder under the temporary directory, such as /tmp/quarn-1000 for user 1000,
// and creates it if needed.
fs::path private_temp_dir() {
  const fs::path tmp = system_temp_dir();
  const fs::path dir = tmp / fmt::format("quarn-{}", ::geteuid());
  // An existing folder is fine only if the ownership and mode check below agrees, because other
  // users can create names in a shared temporary directory.
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
    if (is_private_dir(dir)) return dir;
  }
  // Someone else holds the name: use a fresh private folder, the same one for the
  // rest of the run as long as it stays ours.
  // Never destroyed: jobs on detached threads resolve folders until the process ends.
  static std::mutex& mutex = *new std::mutex;
  static auto& fresh = *new std::map<fs::path, fs::path>;
  std::lock_guard lock(mutex);
  auto it = fresh.find(dir);
  // Checked again on each use, since the folder may have been removed or replaced meanwhile. The
  // map is keyed by the usual name, so a changed TMPDIR gets its own entry.
  if (it != fresh.end() && is_private_dir(it->second)) return it->second;
  // mkdtemp writes the chosen name over the X's in this string, so it must be a mutable copy, and
  // it holds the real path afterwards.
  std::string templ = (tmp / fmt::format("quarn-{}-XXXXXX", ::geteuid())).string();
  if (::mkdtemp(templ.data()) == nullptr) return dir;
  fresh[dir] = templ;
  return fs::path(templ);
}

const std::optional<fs::path>& test_sandbox_root() {
  // The first call decides for the rest of the process, including the answer that there is no
  // sandbox. Initialising a local static is thread-safe, so racing callers share one decision.
  static const std::optional<fs::path> sandbox = decide_sandbox();
  return sandbox;
}

void sweep_stale_sandboxes(const fs::path& base) {
  std::error_code ec;
  fs::directory_iterator it(base, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    struct stat st {};
    // The entry's own time counts, not that of a link's target; remove_all likewise deletes a link
    // and leaves its target alone.
    if (::lstat(entry.c_str(), &st) != 0) continue;
    // Folders changed within the last hour stay, as other test processes may still be using them.
    if (!modified_longer_ago_than(st.st_mtim, std::chrono::seconds(3600))) continue;
    std::error_code remove_ec;
    fs::remove_all(entry, remove_ec);
  }
}

// The override wins even over the test sandbox and is taken byte for byte, so it may be a name
// that is not UTF-8.
fs::path config_root() {
  if (auto dir = env_raw_nonempty("QUARN_CONFIG_DIR")) return fs::path(*dir);
  if (const auto& sandbox = test_sandbox_root()) return *sandbox / "config";
  if (auto roaming = roaming_dir()) return *roaming / "quarn";
  return private_temp_dir();
}

fs::path default_cache_root() {
  if (const auto& sandbox = test_sandbox_root()) return *sandbox / "cache";
  if (auto local = local_dir()) return *local / "quarn";
  return private_temp_dir();
}

// The variable beats the folder chosen in the settings, which beats the default. Unlike the
// variable, the settings choice is also consulted ahead of the sandbox.
fs::path cache_root() {
  if (auto dir = env_raw_nonempty("QUARN_CACHE_DIR")) return fs::path(*dir);
  if (auto dir = settings_cache_dir()) return *dir;
  return default_cache_root();
}

fs::path default_documents_dir() {
  if (auto profile = env_text("USERPROFILE")) return fs::path(*profile) / "Videos" / "Quarn";
  if (auto home = home_dir()) return *home / "Videos" / "Quarn";
  // Without a profile or home folder the current directory serves, and "." if even that cannot be
  // read, so the result is not empty here.
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) return cwd;
  return fs::path(".");
}

fs::path state_dir() { return config_root() / "state"; }
fs::path backups_dir() { return state_dir() / "backups"; }
fs::path recovery_dir() { return state_dir() / "recovery"; }
fs::path sessions_dir() { return state_dir() / "sessions"; }
fs::path logs_dir() { return state_dir() / "logs"; }
fs::path reports_dir() { return state_dir() / "reports"; }

}  // namespace quarn::core::settings
