#pragma once
// The folder settings/: the program's own files (settings, recent projects, caption
// styles) and the folders they live in. Every file is read with a size cap and
// written atomically; a file that cannot be read gives the defaults and a warning,
// never lost user data.
//
// The settings record kept in "settings.json" in the configuration root.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/json/value.hpp"

namespace quarn::core::settings {

// Resolution at which the preview renders.
enum class PreviewResolution : std::uint8_t { Auto, Full, Half, Quarter };
// Proxy tier; Off makes no proxies.
enum class ProxyQuality : std::uint8_t { Off, Low, Medium, High, Full };
// Memory for decoded frames kept around the playhead.
enum class ScrubMemory : std::uint8_t { Small, Standard, Large };

// Variant names as written in the file ("Auto", "Medium", "Standard", ...).
std::string_view variant_name(PreviewResolution value) noexcept;
std::string_view variant_name(ProxyQuality value) noexcept;
std::string_view variant_name(ScrubMemory value) noexcept;

// Labels shown to people: "Auto", "Full", "1/2", "1/4"; "Off", "360p" ... "1080p".
std::string_view display_label(PreviewResolution value) noexcept;
std::string_view display_label(ProxyQuality value) noexcept;

// The cap on decoded-frame memory: 192, 384 or 768 MiB.
std::uint64_t scrub_memory_bytes(ScrubMemory value) noexcept;

struct ProxySettings {
  ProxyQuality quality = ProxyQuality::Medium;
  std::uint32_t gop = 10;
  std::int64_t chunk_secs = 60;
  std::uint64_t lookahead = 2;
  float decimation_threshold = 4.0f;

  friend bool operator==(const ProxySettings&, const ProxySettings&) = default;

  // An object or an array of the fields in order; every field has its default.
  [[nodiscard]] static std::expected<ProxySettings, json::ReadError> read_json_object(const json::Value& value);
};

struct CacheSettings {
  std::optional<std::filesystem::path> dir;
  std::uint64_t budget_bytes = 26'843'545'600ull;  // 25 GiB

  friend bool operator==(const CacheSettings&, const CacheSettings&) = default;
};

struct PathSettings {
  std::optional<std::filesystem::path> last_project_dir;
  std::optional<std::filesystem::path> last_import_dir;
  std::optional<std::filesystem::path> last_export_dir;

  friend bool operator==(const PathSettings&, const PathSettings&) = default;
};

struct UpdateSettings {
  bool check_on_startup = true;

  friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

struct WindowSettings {
  bool start_maximized = true;
  bool custom_titlebar = true;

  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// Error of `Settings::to_json`.
struct SettingsWriteError {
  std::string detail;

  [[nodiscard]] std::string message() const { return detail; }

  friend bool operator==(const SettingsWriteError&, const SettingsWriteError&) = default;
};

struct Settings {
  std::uint32_t version = 1;
  PreviewResolution preview = PreviewResolution::Auto;
  ProxySettings proxy;
  CacheSettings cache;
  ScrubMemory scrub_memory = ScrubMemory::Standard;
  std::string caption_model = "small.en";
  PathSettings paths;
  UpdateSettings update;
  WindowSettings window;

  friend bool operator==(const Settings&, const Settings&) = default;

  // Pretty JSON with every key, or "path contains invalid UTF-8 characters".
  [[nodiscard]] std::expected<std::string, SettingsWriteError> to_json() const;

  // An object or an array of the fields in order; every field and every field of a
  // section has its default, unknown keys are skipped, a repeated key is an error.
  [[nodiscard]] static std::expected<Settings, json::ReadError> read_json_object(const json::Value& value);
};

// One enumeration value: its name as a string, or {"Name": null}.
[[nodiscard]] std::expected<PreviewResolution, json::ReadError> read_preview_resolution(const json::Value& value);
[[nodiscard]] std::expected<ProxyQuality, json::ReadError> read_proxy_quality(const json::Value& value);
[[nodiscard]] std::expected<ScrubMemory, json::ReadError> read_scrub_memory(const json::Value& value);

// The newest format this build reads; a file of a higher version is ignored.
inline constexpr std::uint32_t kSettingsVersion = 1;

}  // namespace quarn::core::settings
