#pragma once
// The process-wide settings record behind one read-write lock.
//
// The first access from any thread loads "settings.json" from the configuration
// root (folding the older "preview.json" and "proxy.json" into it when it is
// missing). Readers copy under the shared lock; every setter changes one field and
// then saves the whole record at once, atomically, outside the lock. A failed save
// keeps the new value for the rest of the run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "quarn/core/settings/settings.hpp"

namespace quarn::core::settings {

// Why a "settings.json" that was present was not used. An unreadable one (an I/O
// error, a loop of links; not a missing name nor one that is no regular file) is
// never written over during the run: its content may be the user's settings.
enum class IgnoredSettings : std::uint8_t { none, invalid, newer, unreadable };

struct LoadedSettings {
  Settings settings;
  IgnoredSettings ignored = IgnoredSettings::none;
  std::string reason;  // the reading error or the version found, for the log
};

// Loads the record from the settings files in `folder`; never fails.
Settings load_settings(const std::filesystem::path& folder);
// The same, also telling whether a present "settings.json" was ignored and why.
LoadedSettings load_settings_detailed(const std::filesystem::path& folder);

// One settings record with its lock. The program uses the one behind the free
// functions below; tests make their own over a folder of their choosing.
class SettingsStore {
 public:
  // `folder` is resolved once for the load and again for every save.
  explicit SettingsStore(std::function<std::filesystem::path()> folder);

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  [[nodiscard]] Settings snapshot() const;

  // Runs `read` on the record under the shared lock.
  template <typename F>
  auto read(F&& reader) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(reader)(settings_);
  }

  // Changes the record under the write lock, then saves a copy of it.
  void update(const std::function<void(Settings&)>& change);

  // The folder readers: the stored folder is tested at each call, under the lock.
  [[nodiscard]] std::optional<std::filesystem::path> cache_dir() const;
  [[nodiscard]] std::optional<std::filesystem::path> last_import_dir() const;
  [[nodiscard]] std::filesystem::path open_dir() const;
  [[nodiscard]] std::filesystem::path export_dir(const std::optional<std::filesystem::path>& preferred) const;

 private:
  void save(Settings copy);

  std::function<std::filesystem::path()> folder_;
  mutable std::shared_mutex mutex_;
  Settings settings_;
  // Keeps saves in the order of their changes without making readers wait on disk.
  std::mutex save_mutex_;
  IgnoredSettings pending_keep_ = IgnoredSettings::none;
};

// The process-wide store over `config_root`.
SettingsStore& settings_store();

// Readers (any thread).
Settings settings_snapshot();
PreviewResolution settings_preview();
ProxySettings settings_proxy();
// `cache.dir`, absent when unset or empty.
std::optional<std::filesystem::path> settings_cache_dir();
std::uint64_t settings_cache_budget_bytes();
bool settings_start_maximized();
bool read_start_maximized();
bool settings_custom_titlebar();
// `paths.last_import_dir` when it names an existing folder.
std::optional<std::filesystem::path> settings_last_import_dir();
// `paths.last_project_dir` when it names an existing folder, else the documents folder.
std::filesystem::path default_open_dir();
// `preferred`, else `paths.last_export_dir`, whichever first names an existing
// folder; else the documents folder.
std::filesystem::path default_export_dir(const std::optional<std::filesystem::path>& preferred);

// Setters: each replaces one field and saves the whole record.
void set_scrub_memory(ScrubMemory value);
void set_cache_budget(std::uint64_t bytes);
void set_custom_titlebar(bool on);
void set_start_maximized(bool on);
void set_check_on_startup(bool on);
void set_last_export_dir(std::optional<std::filesystem::path> dir);
void set_cache_dir(std::optional<std::filesystem::path> dir);
void set_last_project_dir(std::optional<std::filesystem::path> dir);
void set_last_import_dir(std::optional<std::filesystem::path> dir);
void set_caption_model(std::string id);
void set_proxy_settings(ProxySettings proxy);
void set_preview(PreviewResolution value);

}  // namespace quarn::core::settings
