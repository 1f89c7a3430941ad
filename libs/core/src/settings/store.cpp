/*
 * Loads the settings from settings.json, keeps them in memory behind one process-wide store, and
 * tries to write the whole file again after each update. The constructor loads once and remembers
 * in pending_keep_ why a file was refused; save acts on that before it writes. Readers share
 * mutex_, while update takes save_mutex_ first and holds mutex_ exclusively just for the change,
 * so writing the file does not hold readers up. The free functions at the end go through that one
 * store.
 */
#include "quarn/core/settings/store.hpp"

#include <system_error>

#include <fmt/core.h>

#include "quarn/core/settings/files.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/reading.hpp"
#include "quarn/log/log.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::core::settings {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSettingsTarget = "quarn_core::settings";

// False for an unset or empty path, and also when the check itself fails: the error_code overload
// returns false instead of throwing, so a remembered folder that is gone or unreachable counts as
// absent.
bool is_folder(const std::optional<fs::path>& dir) {
  if (!dir || dir->empty()) return false;
  std::error_code ec;
  return fs::is_directory(*dir, ec);
}

// Only newer has its own suffix and any other value maps to .invalid, so callers rule out none and
// unreadable first.
std::string_view keep_suffix(IgnoredSettings ignored) {
  return ignored == IgnoredSettings::newer ? ".newer" : ".invalid";
}

// Errors that say there is no file to read, as opposed to one that could not be read.
bool names_no_file(const platform::FileError& error) {
  // A folder named settings.json counts as no file, so loading goes on to the older files instead
  // of turning saving off.
  if (error.step == platform::FileStep::not_regular) return true;
  const std::error_code& code = error.code;
  return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory ||
         code == std::errc::is_a_directory;
}

// Leaves out of the copy to be saved every folder that cannot be written as UTF-8
// text, so that one such folder does not stop every later save; the value itself
// stays in effect for the run.
void drop_unwritable_paths(Settings& copy) {
  const auto check = [](std::optional<fs::path>& dir, std::string_view key) {
    if (dir && !platform::is_valid_utf8(dir->native())) {
      log::warn(kSettingsTarget, "{} is not valid UTF-8 text and is left out of settings.json: {}", key,
                platform::to_display_text(dir->native()));
      dir.reset();
    }
  };
  check(copy.cache.dir, "cache.dir");
  check(copy.paths.last_project_dir, "paths.last_project_dir");
  check(copy.paths.last_import_dir, "paths.last_import_dir");
  check(copy.paths.last_export_dir, "paths.last_export_dir");
}

}  // namespace

// Tries settings.json first and looks at the older files only when there is none. Whenever ignored
// is set, settings keeps its defaults and reason holds text for the log.
LoadedSettings load_settings_detailed(const fs::path& folder) {
  LoadedSettings loaded;
  auto bytes = platform::read_whole_file(folder / "settings.json");
  if (bytes) {
    auto parsed = read_settings_json(*bytes);
    if (!parsed) {
      loaded.ignored = IgnoredSettings::invalid;
      loaded.reason = parsed.error().message();
    } else if (parsed->version > kSettingsVersion) {
      loaded.ignored = IgnoredSettings::newer;
      loaded.reason = fmt::format("version {} is newer than {}", parsed->version, kSettingsVersion);
    } else {
      loaded.settings = std::move(*parsed);
    }
    return loaded;
  }
  if (bytes.error().code == std::errc::file_too_large) {
    // Treated like a file that does not parse, so the first save moves it aside; an unreadable
    // file blocks saving instead.
    loaded.ignored = IgnoredSettings::invalid;
    loaded.reason = "the file is too large";
    return loaded;
  }
  // A file that exists but fails to read must not pass for a missing one, or the defaults could
  // later be written over it.
  if (!names_no_file(bytes.error())) {
    loaded.ignored = IgnoredSettings::unreadable;
    loaded.reason = bytes.error().message();
    return loaded;
  }

  // No settings.json: fold in the single-value files of older versions.
  bool migrated = false;
  if (auto text = platform::read_whole_file(folder / "preview.json")) {
    if (auto preview = read_legacy_preview_json(*text)) {
      loaded.settings.preview = *preview;
      migrated = true;
    }
  }
  if (auto text = platform::read_whole_file(folder / "proxy.json")) {
    // The full record is tried first; if only the quality can be read, the other proxy fields take
    // their defaults.
    if (auto proxy = read_legacy_proxy_json(*text)) {
      loaded.settings.proxy = *proxy;
      migrated = true;
    } else if (auto quality = read_legacy_proxy_quality_json(*text)) {
      loaded.settings.proxy = ProxySettings{};
      loaded.settings.proxy.quality = *quality;
      migrated = true;
    }
  }
  // The older files go only once settings.json is written. If that save fails they stay, the
  // migrated values are still returned, and the next load tries again.
  if (migrated && save_json_pretty(folder / "settings.json", loaded.settings)) {
    std::error_code ec;
    fs::remove(folder / "preview.json", ec);
    fs::remove(folder / "proxy.json", ec);
  }
  return loaded;
}

Settings load_settings(const fs::path& folder) { return load_settings_detailed(folder).settings; }

// Only notes a refused file in pending_keep_. The file is not moved until the first save, so a run
// that changes no setting leaves it where it was.
SettingsStore::SettingsStore(std::function<fs::path()> folder) : folder_(std::move(folder)) {
  const fs::path dir = folder_();
  // Writers killed between creating and renaming their temporary file leave it beside
  // its target.
  (void)remove_dead_config_temp_files(dir);
  LoadedSettings loaded = load_settings_detailed(dir);
  settings_ = std::move(loaded.settings);
  pending_keep_ = loaded.ignored;
  if (loaded.ignored == IgnoredSettings::unreadable) {
    log::warn(kSettingsTarget,
              "{} could not be read ({}); the defaults apply, and changes are not saved during this run",
              (dir / "settings.json").string(), loaded.reason);
  } else if (loaded.ignored != IgnoredSettings::none) {
    log::warn(kSettingsTarget, "{} is not used ({}); the defaults apply, and the file will be kept as settings.json{}",
              (dir / "settings.json").string(), loaded.reason, keep_suffix(loaded.ignored));
  }
}

Settings SettingsStore::snapshot() const {
  std::shared_lock lock(mutex_);
  return settings_;
}

// Changes the live settings, then saves a copy. save_mutex_ is held across both steps, so files
// are written in the order of the changes and an older copy cannot land after a newer one. The
// callback runs under both locks, so it must not call back into the store.
void SettingsStore::update(const std::function<void(Settings&)>& change) {
  std::lock_guard save_lock(save_mutex_);
  Settings copy;
  {
    std::unique_lock lock(mutex_);
    change(settings_);
    copy = settings_;
  }
  save(std::move(copy));
}

// Relies on update holding save_mutex_, which also guards pending_keep_. The folder function is
// asked again on each save.
void SettingsStore::save(Settings copy) {
  const fs::path target = folder_() / "settings.json";
  // Changes then live in memory for this run only, and the file on disk is left alone.
  if (pending_keep_ == IgnoredSettings::unreadable) return;
  if (pending_keep_ != IgnoredSettings::none) {
    // A file this build could not use is never written over unseen: it moves aside.
    fs::path kept = target;
    kept += std::string(keep_suffix(pending_keep_));
    std::error_code ec;
    fs::rename(target, kept, ec);
    // A file that has vanished since loading needs no keeping. Any other failure ends the save
    // with pending_keep_ still set, so the next update tries the move again.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      log::warn(kSettingsTarget, "could not keep {} as {} ({}); settings are not saved", target.string(), kept.string(),
                ec.message());
      return;
    }
    if (!ec) log::warn(kSettingsTarget, "kept the unused settings file as {}", kept.string());
    // Cleared once the old file is out of the way, so that later saves do not move aside the file
    // this run wrote itself.
    pending_keep_ = IgnoredSettings::none;
  }
  drop_unwritable_paths(copy);
  save_json_pretty(target, copy);
}

// An empty path counts as unset. Unlike last_import_dir, the folder is not checked on disk, so one
// that does not exist yet is still returned.
std::optional<fs::path> SettingsStore::cache_dir() const {
  std::shared_lock lock(mutex_);
  const auto& dir = settings_.cache.dir;
  if (!dir || dir->empty()) return std::nullopt;
  return dir;
}

std::optional<fs::path> SettingsStore::last_import_dir() const {
  std::shared_lock lock(mutex_);
  if (is_folder(settings_.paths.last_import_dir)) return settings_.paths.last_import_dir;
  return std::nullopt;
}

fs::path SettingsStore::open_dir() const {
  {
    std::shared_lock lock(mutex_);
    if (is_folder(settings_.paths.last_project_dir)) return *settings_.paths.last_project_dir;
  }
  return default_documents_dir();
}

// Takes the first that is an existing folder: preferred, then the last export folder. Otherwise it
// falls back to the documents folder, which is not checked here.
fs::path SettingsStore::export_dir(const std::optional<fs::path>& preferred) const {
  if (is_folder(preferred)) return *preferred;
  {
    std::shared_lock lock(mutex_);
    if (is_folder(settings_.paths.last_export_dir)) return *settings_.paths.last_export_dir;
  }
  return default_documents_dir();
}

// Built on the first call, which therefore reads the files; concurrent first callers wait until
// that one store is ready.
SettingsStore& settings_store() {
  // Never destroyed: a detached job may still read the settings while the process exits.
  static SettingsStore& store = *new SettingsStore([] { return config_root(); });
  return store;
}

Settings settings_snapshot() { return settings_store().snapshot(); }
PreviewResolution settings_preview() {
  return settings_store().read([](const Settings& s) { return s.preview; });
}
ProxySettings settings_proxy() {
  return settings_store().read([](const Settings& s) { return s.proxy; });
}
std::optional<fs::path> settings_cache_dir() { return settings_store().cache_dir(); }
std::uint64_t settings_cache_budget_bytes() {
  return settings_store().read([](const Settings& s) { return s.cache.budget_bytes; });
}
bool settings_start_maximized() {
  return settings_store().read([](const Settings& s) { return s.window.start_maximized; });
}
bool read_start_maximized() { return settings_start_maximized(); }
bool settings_custom_titlebar() {
  return settings_store().read([](const Settings& s) { return s.window.custom_titlebar; });
}
std::optional<fs::path> settings_last_import_dir() { return settings_store().last_import_dir(); }
fs::path default_open_dir() { return settings_store().open_dir(); }
fs::path default_export_dir(const std::optional<fs::path>& preferred) { return settings_store().export_dir(preferred); }

// Like the setters below, this rewrites the whole file for one field and returns after the save
// attempt. Capturing by reference works because update runs the lambda before it returns.
void set_scrub_memory(ScrubMemory value) {
  settings_store().update([&](Settings& s) { s.scrub_memory = value; });
}
void set_cache_budget(std::uint64_t bytes) {
  settings_store().update([&](Settings& s) { s.cache.budget_bytes = bytes; });
}
void set_custom_titlebar(bool on) {
  settings_store().update([&](Settings& s) { s.window.custom_titlebar = on; });
}
void set_start_maximized(bool on) {
  settings_store().update([&](Settings& s) { s.window.start_maximized = on; });
}
void set_check_on_startup(bool on) {
  settings_store().update([&](Settings& s) { s.update.check_on_startup = on; });
}
void set_last_export_dir(std::optional<fs::path> dir) {
  settings_store().update([&](Settings& s) { s.paths.last_export_dir = std::move(dir); });
}
void set_cache_dir(std::optional<fs::path> dir) {
  settings_store().update([&](Settings& s) { s.cache.dir = std::move(dir); });
}
void set_last_project_dir(std::optional<fs::path> dir) {
  settings_store().update([&](Settings& s) { s.paths.last_project_dir = std::move(dir); });
}
void set_last_import_dir(std::optional<fs::path> dir) {
  settings_store().update([&](Settings& s) { s.paths.last_import_dir = std::move(dir); });
}
void set_caption_model(std::string id) {
  settings_store().update([&](Settings& s) { s.caption_model = std::move(id); });
}
void set_proxy_settings(ProxySettings proxy) {
  settings_store().update([&](Settings& s) { s.proxy = proxy; });
}
void set_preview(PreviewResolution value) {
  settings_store().update([&](Settings& s) { s.preview = value; });
}

}  // namespace quarn::core::settings
