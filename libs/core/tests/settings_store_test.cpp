/*
 * Checks how settings are loaded from settings.json, folded in from older single-value files,
 * changed through SettingsStore and saved again. A load falls back to defaults when it has to
 * ignore a file and reports why; the store starts from that result and writes at the first update,
 * after setting an unusable file aside, or leaves the disk alone if the file could not be read.
 * Most store tests compare the snapshot with the file read back by on_disk. The last two tests
 * start a helper program, so that the process-wide store begins fresh.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quarn/core/settings/reading.hpp"
#include "quarn/core/settings/store.hpp"
#include "settings_test_support.hpp"

namespace quarn::core::settings {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

using testing::slurp;

// Binary mode keeps the bytes as given. The parent folder must exist, since a failed open is not
// reported.
void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Parses the file directly, past the store, so a test sees what was really saved. After a failed
// parse it records the failure and returns defaults instead of reaching for a value that is not
// there.
Settings on_disk(const fs::path& folder) {
  auto read = read_settings_json(slurp(folder / "settings.json"));
  EXPECT_TRUE(read) << read.error().message();
  return read.value_or(Settings{});
}

// Sorted because directory order is unspecified. Comparing the full list of names also catches
// leftover temporary files or copies.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LoadSettings, NoFilesGivesDefaultsAndWritesNothing) {
  TempDir tmp;
  const auto loaded = load_settings_detailed(tmp.path());
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_EQ(loaded.ignored, IgnoredSettings::none);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Value names are case-sensitive: "half" is invalid, "Half" is not, so the second row is refused
// for its version alone. Had preview.json been consulted, Quarter would show up instead of the
// defaults.
TEST(LoadSettings, InvalidOrNewerFileIsIgnoredAndLeftAlone) {
  const std::pair<const char*, IgnoredSettings> cases[] = {
      {R"({"preview": "half"})", IgnoredSettings::invalid},
      {R"({"version": 2, "preview": "Half"})", IgnoredSettings::newer},
      {"{} trailing", IgnoredSettings::invalid},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    TempDir tmp;
    put(tmp.path() / "settings.json", text);
    put(tmp.path() / "preview.json", "\"Quarter\"");  // not looked at while settings.json exists
    const auto loaded = load_settings_detailed(tmp.path());
    EXPECT_EQ(loaded.settings, Settings{});
    EXPECT_EQ(loaded.ignored, why);
    EXPECT_FALSE(loaded.reason.empty());
    EXPECT_EQ(slurp(tmp.path() / "settings.json"), text);
    EXPECT_TRUE(fs::exists(tmp.path() / "preview.json"));
  }
}

TEST(LoadSettings, VersionZeroIsKept) {
  TempDir tmp;
  put(tmp.path() / "settings.json", R"({"version": 0, "preview": "Full"})");
  const Settings s = load_settings(tmp.path());
  EXPECT_EQ(s.version, 0u);
  EXPECT_EQ(s.preview, PreviewResolution::Full);
}

// One row of older files and the settings they should give. An empty expected_proxy means the
// defaults, and migrated tells whether settings.json must be written and the older files removed.
struct Migration {
  const char* label;
  const char* preview;  // nullptr: no file
  const char* proxy;
  PreviewResolution expected_preview;
  ProxySettings expected_proxy;
  bool migrated;
};

// Missing proxy parts take their defaults: "Low" changes the quality and keeps 10, 60, 2, 4.0,
// while {"gop": 5} changes 10 to 5 and keeps Medium. One valid file is enough to migrate, and an
// invalid one beside it is removed too.
TEST(LoadSettings, OlderSingleValueFilesAreFoldedIn) {
  const Migration cases[] = {
      {"preview only", "\"Quarter\"", nullptr, PreviewResolution::Quarter, {}, true},
      {"bare proxy quality", nullptr, "\"Low\"", PreviewResolution::Auto, {ProxyQuality::Low, 10, 60, 2, 4.0f}, true},
      {"proxy record", nullptr, R"({"gop": 5})", PreviewResolution::Auto, {ProxyQuality::Medium, 5, 60, 2, 4.0f}, true},
      {"invalid preview goes with a valid proxy",
       "\"quarter\"",
       "\"High\"",
       PreviewResolution::Auto,
       {ProxyQuality::High, 10, 60, 2, 4.0f},
       true},
      {"invalid proxy goes with a valid preview", "\"Half\"", "[1,", PreviewResolution::Half, {}, true},
      {"both invalid: nothing migrated", "3", "{\"gop\": -1}", PreviewResolution::Auto, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    if (c.preview) put(tmp.path() / "preview.json", c.preview);
    if (c.proxy) put(tmp.path() / "proxy.json", c.proxy);
    const Settings s = load_settings(tmp.path());
    EXPECT_EQ(s.preview, c.expected_preview);
    EXPECT_EQ(s.proxy, c.expected_proxy);
    if (c.migrated) {
      EXPECT_EQ(on_disk(tmp.path()), s);
      EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
    } else {
      // With nothing valid to save, both files stay, so their contents are not lost.
      EXPECT_FALSE(fs::exists(tmp.path() / "settings.json"));
      EXPECT_TRUE(fs::exists(tmp.path() / "preview.json"));
      EXPECT_TRUE(fs::exists(tmp.path() / "proxy.json"));
    }
  }
}

TEST(LoadSettings, SettingsFileThatIsNoRegularFileCountsAsMissing) {
  TempDir tmp;
  // A blocking open of a FIFO for reading waits for a writer, and there is none; the file type has
  // to be dealt with before reading or this test would hang.
  ASSERT_EQ(::mkfifo((tmp.path() / "settings.json").c_str(), 0600), 0);
  put(tmp.path() / "preview.json", "\"Full\"");
  EXPECT_EQ(load_settings(tmp.path()).preview, PreviewResolution::Full);
}

TEST(LoadSettings, SettingsFileThatIsAFolderCountsAsMissing) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "settings.json");
  put(tmp.path() / "preview.json", "\"Half\"");
  // The migration cannot save over a folder: the value is used and the file stays.
  const Settings s = load_settings(tmp.path());
  EXPECT_EQ(s.preview, PreviewResolution::Half);
  // The older file may go only after settings.json is saved; removing it first would lose the
  // value here.
  EXPECT_TRUE(fs::exists(tmp.path() / "preview.json"));
}

// The config folder is only named here; tests that need it beforehand create it, and in the others
// the first save has to.
class StoreTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path folder() const { return tmp.path() / "config"; }
};

TEST_F(StoreTest, NothingIsWrittenUntilTheFirstChange) {
  fs::create_directories(folder());
  SettingsStore store([dir = folder()] { return dir; });
  EXPECT_EQ(store.snapshot(), Settings{});
  EXPECT_FALSE(store.cache_dir());
  EXPECT_TRUE(fs::is_empty(folder()));
  store.update([](Settings& s) { s.scrub_memory = ScrubMemory::Small; });
  EXPECT_EQ(on_disk(folder()).scrub_memory, ScrubMemory::Small);
  EXPECT_EQ(on_disk(folder()), store.snapshot());
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"settings.json"});
}

TEST_F(StoreTest, EveryChangeIsSavedAtOnceAndReadsBack) {
  SettingsStore store([dir = folder()] { return dir; });
  // Applied in order to one store, so each save must also keep the earlier changes. The last one
  // clears the export folder set before, which is written as null rather than left out.
  const std::vector<std::function<void(Settings&)>> changes = {
      [](Settings& s) { s.scrub_memory = ScrubMemory::Large; },
      [](Settings& s) { s.cache.budget_bytes = 0; },
      [](Settings& s) { s.window.custom_titlebar = false; },
      [](Settings& s) { s.window.start_maximized = false; },
      [](Settings& s) { s.update.check_on_startup = false; },
      [](Settings& s) { s.paths.last_export_dir = "/e"; },
      [](Settings& s) { s.cache.dir = "/c"; },
      [](Settings& s) { s.paths.last_project_dir = "/p"; },
      [](Settings& s) { s.paths.last_import_dir = "/i"; },
      [](Settings& s) { s.caption_model = "tiny.en"; },
      [](Settings& s) {
        s.proxy = {ProxyQuality::Off, 1, -2, 3, 0.25f};
      },
      [](Settings& s) { s.preview = PreviewResolution::Half; },
      [](Settings& s) { s.paths.last_export_dir.reset(); },
  };
  for (const auto& change : changes) {
    store.update(change);
    EXPECT_EQ(on_disk(folder()), store.snapshot());
  }
  EXPECT_NE(slurp(folder() / "settings.json").find("\"last_export_dir\": null"), std::string::npos);
  // A new store over the same folder starts from what was saved.
  SettingsStore again([dir = folder()] { return dir; });
  EXPECT_EQ(again.snapshot(), store.snapshot());
}

TEST_F(StoreTest, UnusableFileIsKeptBesideBeforeTheFirstSave) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"preview": "half"})", "settings.json.invalid"},
      {R"({"version": 7, "window": {"custom_titlebar": false}})", "settings.json.newer"},
  };
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(kept);
    fs::remove_all(folder());
    fs::create_directories(folder());
    put(folder() / "settings.json", text);
    SettingsStore store([dir = folder()] { return dir; });
    EXPECT_EQ(store.snapshot(), Settings{});
    EXPECT_EQ(slurp(folder() / "settings.json"), text);  // untouched by the load
    store.update([](Settings& s) { s.preview = PreviewResolution::Full; });
    EXPECT_EQ(slurp(folder() / kept), text);
    // The expected settings start from defaults: nothing is taken over from the refused file,
    // neither its custom_titlebar value nor its version 7.
    Settings expected;
    expected.preview = PreviewResolution::Full;
    EXPECT_EQ(on_disk(folder()), expected);
    EXPECT_EQ(on_disk(folder()).version, 1u);
    // Only the first save moves a file aside.
    store.update([](Settings& s) { s.preview = PreviewResolution::Half; });
    // A second move would replace the kept text with the settings saved a moment ago.
    EXPECT_EQ(slurp(folder() / kept), text);
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"settings.json", kept}));
  }
}

// Read errors that a test running as root can make: a chain of links one longer
// than the system follows (ELOOP at open), and a link to a file whose read fails
// (EIO from /proc/self/mem at offset 0). Either may stand in front of the user's
// real settings; neither is written over, and no copy is made beside it.
TEST_F(StoreTest, UnreadableFileIsNeverWrittenOverDuringTheRun) {
  const std::string mine = R"({"version": 1, "preview": "Quarter"})";
  const std::function<void(const fs::path&)> setups[] = {
      [&](const fs::path& dir) {
        put(dir / "mine.json", mine);
        // link0 points to mine.json, link1 to link0 and so on to link40, which settings.json
        // points to. That makes 42 links to follow, while Linux stops at 40. The targets are bare
        // names, resolved from the folder the link lies in.
        fs::path next = "mine.json";
        for (int i = 0; i < 41; ++i) {
          const std::string name = "link" + std::to_string(i);
          fs::create_symlink(next, dir / name);
          next = name;
        }
        fs::create_symlink(next, dir / "settings.json");
      },
      [](const fs::path& dir) { fs::create_symlink("/proc/self/mem", dir / "settings.json"); },
  };
  for (std::size_t i = 0; i < std::size(setups); ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(folder());
    fs::create_directories(folder());
    setups[i](folder());
    put(folder() / "preview.json", "\"Half\"");  // no migration either: the file is there
    const auto before = names_in(folder());
    const fs::path target = fs::read_symlink(folder() / "settings.json");

    const auto loaded = load_settings_detailed(folder());
    EXPECT_EQ(loaded.ignored, IgnoredSettings::unreadable);
    EXPECT_FALSE(loaded.reason.empty());
    SettingsStore store([dir = folder()] { return dir; });
    EXPECT_EQ(store.snapshot(), Settings{});
    store.update([](Settings& s) { s.scrub_memory = ScrubMemory::Large; });
    // A second update shows that the first did not lift the ban on saving.
    store.update([](Settings& s) { s.preview = PreviewResolution::Full; });
    // In effect for the run, and nothing on disk changed.
    EXPECT_EQ(store.snapshot().scrub_memory, ScrubMemory::Large);
    EXPECT_EQ(store.snapshot().preview, PreviewResolution::Full);
    EXPECT_EQ(names_in(folder()), before);
    // A save that renames a new file into place would leave a regular file here. symlink_status
    // looks at the link itself, where status would follow it; the assert stops the test before
    // read_symlink can throw on something that is no link.
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(folder() / "settings.json")));
    EXPECT_EQ(fs::read_symlink(folder() / "settings.json"), target);
    EXPECT_EQ(slurp(folder() / "preview.json"), "\"Half\"");
    if (i == 0) EXPECT_EQ(slurp(folder() / "mine.json"), mine);
  }
}

TEST_F(StoreTest, UnknownKeysDisappearAndVersionZeroStays) {
  fs::create_directories(folder());
  put(folder() / "settings.json", R"({"version": 0, "later": [1, 2], "proxy": {"future": {}}})");
  SettingsStore store([dir = folder()] { return dir; });
  // This update rewrites the whole file from the known fields, which is how the unknown keys
  // vanish, the nested one included.
  store.update([](Settings& s) { s.cache.budget_bytes = 5; });
  const std::string text = slurp(folder() / "settings.json");
  EXPECT_EQ(text.find("later"), std::string::npos);
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(on_disk(folder()).version, 0u);
}

TEST_F(StoreTest, PathThatIsNotUtf8IsLeftOutAndTheRestSaved) {
  SettingsStore store([dir = folder()] { return dir; });
  store.update([](Settings& s) { s.paths.last_project_dir = "/projects"; });
  const fs::path bad("/films/\xff\xfe");
  store.update([&](Settings& s) { s.paths.last_import_dir = bad; });
  // This later change shows that the path left out of the file, still held in memory, does not
  // block the next save.
  store.update([](Settings& s) { s.caption_model = "base"; });
  // In effect for the run ...
  EXPECT_EQ(store.snapshot().paths.last_import_dir, bad);
  // ... while every other value keeps being saved.
  const Settings saved = on_disk(folder());
  EXPECT_EQ(saved.caption_model, "base");
  EXPECT_EQ(saved.paths.last_project_dir, fs::path("/projects"));
  EXPECT_FALSE(saved.paths.last_import_dir);
}

// The folder readers check existence again on each call and leave the stored value alone.
// export_dir tries the preferred folder, then the stored one, then the documents folder; preferred
// does not exist at the first call, so exports wins until it is created.
TEST_F(StoreTest, FolderReadersTestTheStoredFolderAtEachCall) {
  SettingsStore store([dir = folder()] { return dir; });
  const fs::path imports = tmp.path() / "imports";
  const fs::path exports = tmp.path() / "exports";
  const fs::path preferred = tmp.path() / "preferred";
  fs::create_directories(imports);
  fs::create_directories(exports);
  store.update([&](Settings& s) {
    s.paths.last_import_dir = imports;
    s.paths.last_export_dir = exports;
    s.paths.last_project_dir = tmp.path() / "gone";
    s.cache.dir = fs::path();
  });
  EXPECT_EQ(store.last_import_dir(), imports);
  fs::remove(imports);
  EXPECT_FALSE(store.last_import_dir());
  EXPECT_EQ(store.snapshot().paths.last_import_dir, imports);  // the stored value stays
  EXPECT_FALSE(store.cache_dir());                             // an empty folder is no folder
  EXPECT_EQ(store.export_dir(preferred), exports);
  fs::create_directories(preferred);
  EXPECT_EQ(store.export_dir(preferred), preferred);
  fs::remove(exports);
  testing::ScopedEnv env;
  env.set("USERPROFILE", (tmp.path() / "home").string());
  // home/Videos/Quarn is not created by this test: the last fallback is returned without being
  // tested for existence.
  EXPECT_EQ(store.export_dir(std::nullopt), tmp.path() / "home" / "Videos" / "Quarn");
  EXPECT_EQ(store.open_dir(), tmp.path() / "home" / "Videos" / "Quarn");
  store.update([&](Settings& s) { s.paths.last_project_dir = exports.parent_path(); });
  EXPECT_EQ(store.open_dir(), tmp.path());
}

TEST_F(StoreTest, ReadersNeverSeeAHalfMadeChange) {
  SettingsStore store([dir = folder()] { return dir; });
  // Both fields must be equal before the readers start, since the defaults need not match. From
  // then on each update sets both to the same n, so a snapshot with two different values mixes two
  // states.
  store.update([](Settings& s) { s.proxy.lookahead = s.cache.budget_bytes; });
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const Settings s = store.snapshot();
        if (s.cache.budget_bytes != s.proxy.lookahead) torn.fetch_add(1);
      }
    });
  }
  for (std::uint64_t n = 1; n <= 50; ++n) {
    store.update([n](Settings& s) {
      s.cache.budget_bytes = n;
      s.proxy.lookahead = n;
    });
  }
  // The flag is set before the joins, or the readers would loop forever. They use the locals above
  // by reference, so they must end before this scope does.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(on_disk(folder()).cache.budget_bytes, 50u);
}

// The process-wide store, seen from a fresh process: it decides the cache root.
TEST(GlobalStore, CacheRootFollowsTheSettingsCacheFolder) {
  TempDir tmp;
  testing::ScopedEnv env;
  testing::unset_root_variables(env);
  env.set("QUARN_CONFIG_DIR", (tmp.path() / "cfg").string()).set("LOCALAPPDATA", (tmp.path() / "local").string());
  fs::create_directories(tmp.path() / "cfg");
  // Each call starts a new process, which reads settings.json as it is at that moment. The order
  // that shows is QUARN_CACHE_DIR, then a non-empty cache.dir, then the default root.
  const auto roots = [&] { return testing::run_for_lines(testing::helper_program(), {"roots"}); };

  EXPECT_EQ(roots()["cache"], (tmp.path() / "local" / "quarn").string());
  put(tmp.path() / "cfg" / "settings.json", R"({"cache": {"dir": "/chosen/cache"}})");
  EXPECT_EQ(roots()["cache"], "/chosen/cache");
  put(tmp.path() / "cfg" / "settings.json", R"({"cache": {"dir": ""}})");
  EXPECT_EQ(roots()["cache"], (tmp.path() / "local" / "quarn").string());
  env.set("QUARN_CACHE_DIR", "/forced");
  put(tmp.path() / "cfg" / "settings.json", R"({"cache": {"dir": "/chosen/cache"}})");
  EXPECT_EQ(roots()["cache"], "/forced");
  EXPECT_EQ(roots()["logs"], (tmp.path() / "cfg" / "state" / "logs").string());
}

// The process-wide setters and readers, each wired to its own field.
TEST(GlobalStore, EverySetterSavesItsFieldAndTheReadersSeeIt) {
  TempDir tmp;
  testing::ScopedEnv env;
  testing::unset_root_variables(env);
  env.set("QUARN_CONFIG_DIR", (tmp.path() / "cfg").string());
  const fs::path d = tmp.path();
  // These three must exist, since their readers check for the folder. The cache folder is not made
  // here, because cache_dir returns the stored path without such a check.
  for (const char* sub : {"import", "project", "export"}) fs::create_directories(d / sub);
  auto out = testing::run_for_lines(testing::helper_program(), {"set-all", d.string()});

  // Whole records are compared, so a setter that writes into a neighbouring field fails here. The
  // three paths stand in the order project, import, export.
  Settings expected;
  expected.scrub_memory = ScrubMemory::Small;
  expected.cache = {d / "cache", 12345};
  expected.window = {false, false};
  expected.update.check_on_startup = false;
  expected.paths = {d / "project", d / "import", d / "export"};
  expected.caption_model = "tiny.en";
  expected.proxy = {ProxyQuality::High, 7, 30, 3, 2.5f};
  expected.preview = PreviewResolution::Quarter;
  EXPECT_EQ(on_disk(tmp.path() / "cfg"), expected);

  const std::map<std::string, std::string> readers = {
      {"preview", "Quarter"},
      {"proxy.quality", "High"},
      {"cache_dir", (d / "cache").string()},
      {"cache_root", (d / "cache").string()},
      {"budget", "12345"},
      {"start_maximized", "0"},
      {"custom_titlebar", "0"},
      {"import_dir", (d / "import").string()},
      {"open_dir", (d / "project").string()},
      {"export_dir", (d / "export").string()},
  };
  // Comparing the whole map also fails on a line missing or one too many.
  EXPECT_EQ(out, readers);
}

}  // namespace
}  // namespace quarn::core::settings
