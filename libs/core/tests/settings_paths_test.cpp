/*
 * Checks how the program picks its config, cache, state, documents and temporary folders from
 * environment variables, and how old sandbox folders are cleared. Most tests change the
 * environment through ScopedEnv and then call the folder functions directly, so these must look at
 * the variables at the time of the call. Changes made through ScopedEnv end with its scope. The
 * sandbox test instead starts copies of a helper program, because there the result depends on the
 * folder the running program lies in.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/settings/paths.hpp"
#include "settings_test_support.hpp"

namespace quarn::core::settings {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

struct RootCase {
  const char* label;
  std::map<std::string, std::string> env;  // everything else unset
  std::string expected_config;             // "" means the private temporary folder
  std::string expected_default_cache;
};

// The two roots are resolved independently of each other. In the row where APPDATA beats XDG,
// APPDATA=/a gives /a/quarn for the config, while the cache, with no LOCALAPPDATA, falls through
// to XDG_CACHE_HOME=/y and gives /y/quarn.
TEST(SettingsRoots, ConfigAndDefaultCacheRootsFollowTheVariables) {
  TempDir tmp;
  const std::string t = tmp.path().string();
  const RootCase cases[] = {
      {"config dir wins, used as it is",
       {{"QUARN_CONFIG_DIR", t + "/cfg"}, {"APPDATA", "/a"}, {"LOCALAPPDATA", "/l"}},
       t + "/cfg",
       "/l/quarn"},
      {"empty config dir is ignored",
       {{"QUARN_CONFIG_DIR", ""}, {"APPDATA", "/a"}, {"LOCALAPPDATA", "/l"}},
       "/a/quarn",
       "/l/quarn"},
      {"empty APPDATA is a relative folder", {{"APPDATA", ""}, {"LOCALAPPDATA", ""}}, "quarn", "quarn"},
      {"APPDATA beats XDG",
       {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"XDG_CACHE_HOME", "/y"}},
       "/a/quarn",
       "/y/quarn"},
      {"XDG folders stand in",
       {{"XDG_CONFIG_HOME", "/x"}, {"XDG_CACHE_HOME", "/y"}, {"HOME", "/h"}},
       "/x/quarn",
       "/y/quarn"},
      {"relative XDG folders are ignored",
       {{"XDG_CONFIG_HOME", "rel"}, {"XDG_CACHE_HOME", ""}, {"HOME", "/h"}},
       "/h/.config/quarn",
       "/h/.cache/quarn"},
      {"HOME last before the temporary folder", {{"HOME", "/h"}}, "/h/.config/quarn", "/h/.cache/quarn"},
      {"APPDATA that is not UTF-8 counts as absent",
       {{"APPDATA", "/\xff"}, {"LOCALAPPDATA", "/\xc3"}, {"HOME", "/h"}},
       "/h/.config/quarn",
       "/h/.cache/quarn"},
      {"nothing set: the private temporary folder for both", {{"TMPDIR", t}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared inside the loop so that the variables of one row are undone before the next; an
    // APPDATA left over would beat the XDG and HOME rows.
    ScopedEnv env;
    testing::unset_root_variables(env);
    for (const auto& [name, value] : c.env) env.set(name, value);
    // Asked for only when a row expects it. The roots below must then yield the same path again,
    // which means an existing private folder is reused.
    const fs::path temp_root =
        c.expected_config.empty() || c.expected_default_cache.empty() ? private_temp_dir() : fs::path();
    EXPECT_EQ(config_root(), c.expected_config.empty() ? temp_root : fs::path(c.expected_config));
    EXPECT_EQ(default_cache_root(), c.expected_default_cache.empty() ? temp_root : fs::path(c.expected_default_cache));
  }
}

TEST(SettingsRoots, StateFoldersLieUnderTheConfigRoot) {
  ScopedEnv env;
  env.set("QUARN_CONFIG_DIR", "/c");
  EXPECT_EQ(state_dir(), fs::path("/c/state"));
  EXPECT_EQ(backups_dir(), fs::path("/c/state/backups"));
  EXPECT_EQ(recovery_dir(), fs::path("/c/state/recovery"));
  EXPECT_EQ(sessions_dir(), fs::path("/c/state/sessions"));
  EXPECT_EQ(logs_dir(), fs::path("/c/state/logs"));
  EXPECT_EQ(reports_dir(), fs::path("/c/state/reports"));
}

TEST(SettingsRoots, DocumentsFolder) {
  ScopedEnv env;
  testing::unset_root_variables(env);
  env.set("USERPROFILE", "/u").set("HOME", "/h");
  // USERPROFILE comes before HOME; a value that is not UTF-8 counts as absent, so the third check
  // falls back to HOME again. With neither set the result is the current folder itself, without
  // Videos/Quarn.
  EXPECT_EQ(default_documents_dir(), fs::path("/u/Videos/Quarn"));
  env.unset("USERPROFILE");
  EXPECT_EQ(default_documents_dir(), fs::path("/h/Videos/Quarn"));
  env.set("USERPROFILE", "/\xff");
  EXPECT_EQ(default_documents_dir(), fs::path("/h/Videos/Quarn"));
  env.unset("USERPROFILE").unset("HOME");
  EXPECT_EQ(default_documents_dir(), fs::current_path());
}

TEST(SettingsRoots, CacheDirVariableWinsAndIsTakenAsItIs) {
  ScopedEnv env;
  env.set("QUARN_CACHE_DIR", "/some/cache");
  EXPECT_EQ(cache_root(), fs::path("/some/cache"));
}

TEST(SettingsRoots, PrivateTemporaryFolderIsOwnedAndClosedToOthers) {
  TempDir tmp;
  ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  // The name carries the user id, so user 1000 gets quarn-1000. The mkdir below is subject to the
  // umask (022 would turn 0777 into 0755), and the chmod after it makes the folder really open.
  const fs::path expected = tmp.path() / ("quarn-" + std::to_string(::getuid()));

  // A folder left open to everyone is tightened before use.
  ASSERT_EQ(::mkdir(expected.c_str(), 0777), 0);
  ::chmod(expected.c_str(), 0777);
  EXPECT_EQ(private_temp_dir(), expected);
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted under the name is not followed; a fresh private folder is used.
  fs::remove(expected);
  fs::create_directory(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", expected);
  const fs::path fresh = private_temp_dir();
  EXPECT_NE(fresh, expected);
  // lstat looks at the entry itself; stat would follow a link and report the folder behind it, so
  // S_ISDIR would pass for a link too.
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  fs::remove_all(fresh);
}

TEST(SettingsRoots, PrivateTemporaryFolderOfAnotherUserIsNotUsed) {
  if (::getuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  TempDir tmp;
  ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  // The test runs as user 0 here, hence the fixed name. The mode 0700 is already right, so the
  // foreign owner is the only reason to reject the folder.
  const fs::path taken = tmp.path() / "quarn-0";
  ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
  ASSERT_EQ(::chown(taken.c_str(), 4242, 4242), 0);
  const fs::path used = private_temp_dir();
  EXPECT_NE(used, taken);
  struct stat st {};
  ASSERT_EQ(::lstat(used.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(used);
}

TEST(SettingsRoots, SweepRemovesOnlyEntriesOlderThanAnHour) {
  TempDir tmp;
  const fs::path base = tmp.path() / "quarn-test-sandbox";
  fs::create_directories(base / "old" / "config");
  std::ofstream(base / "old" / "config" / "settings.json") << "{}";
  fs::create_directories(base / "young");
  fs::create_directories(base / "future");
  std::ofstream(base / "old-file") << "x";
  // Times are set after the contents are made, because creating an entry updates the time of its
  // folder. The limit is 3600 seconds: ages 3700 and 3602 go, 3500 stays, and -7200, two hours in
  // the future, must not count as old.
  testing::set_mtime_seconds_ago(base / "old", 3700);
  testing::set_mtime_seconds_ago(base / "old-file", 3602);
  testing::set_mtime_seconds_ago(base / "young", 3500);
  testing::set_mtime_seconds_ago(base / "future", -7200);
  sweep_stale_sandboxes(base);
  EXPECT_FALSE(fs::exists(base / "old"));
  EXPECT_FALSE(fs::exists(base / "old-file"));
  EXPECT_TRUE(fs::exists(base / "young"));
  EXPECT_TRUE(fs::exists(base / "future"));
  sweep_stale_sandboxes(tmp.path() / "missing");  // nothing to list: nothing happens
}

// The sandbox depends on where the program file lies, so it is seen from a copy of
// the helper program placed in a "deps" folder.
TEST(SettingsRoots, ProgramInADepsFolderRunsInAPerProcessSandbox) {
  TempDir tmp;
  ScopedEnv env;
  testing::unset_root_variables(env);
  env.set("APPDATA", (tmp.path() / "appdata").string()).set("LOCALAPPDATA", (tmp.path() / "local").string());

  // The sandbox base lies beside the deps folder, not inside it. The child sweeps it during its
  // run: 12345 is two hours old and goes, 777 is new and stays.
  const fs::path base = tmp.path() / "quarn-test-sandbox";
  fs::create_directories(base / "12345");
  testing::set_mtime_seconds_ago(base / "12345", 7200);
  fs::create_directories(base / "777");

  for (const char* folder : {"deps", "Deps"}) {
    fs::create_directories(tmp.path() / folder);
    fs::copy_file(testing::helper_program(), tmp.path() / folder / "helper");
  }
  auto lines = testing::run_for_lines((tmp.path() / "deps" / "helper").string(), {"roots"});
  const fs::path sandbox = base / lines["pid"];
  EXPECT_EQ(fs::path(lines["config"]), sandbox / "config");
  EXPECT_EQ(fs::path(lines["default_cache"]), sandbox / "cache");
  EXPECT_TRUE(fs::is_directory(sandbox));
  EXPECT_FALSE(fs::exists(base / "12345"));
  EXPECT_TRUE(fs::exists(base / "777"));

  // The config variable still wins inside a sandbox.
  {
    ScopedEnv inner;
    inner.set("QUARN_CONFIG_DIR", (tmp.path() / "cfg").string());
    lines = testing::run_for_lines((tmp.path() / "deps" / "helper").string(), {"roots"});
    EXPECT_EQ(fs::path(lines["config"]), tmp.path() / "cfg");
    // This is a second process with its own pid, so it gets its own sandbox; only the config root
    // follows the variable.
    EXPECT_EQ(fs::path(lines["default_cache"]), base / lines["pid"] / "cache");
  }

  // "Deps" is not "deps".
  lines = testing::run_for_lines((tmp.path() / "Deps" / "helper").string(), {"roots"});
  EXPECT_EQ(fs::path(lines["config"]), tmp.path() / "appdata" / "quarn");
  EXPECT_EQ(fs::path(lines["default_cache"]), tmp.path() / "local" / "quarn");
}

}  // namespace
}  // namespace quarn::core::settings
