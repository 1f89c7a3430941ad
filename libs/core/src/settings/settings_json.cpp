/*
 * Converts the settings to and from JSON, and reads the older single-value files and the recent
 * list too. Reading has two stages: the text is parsed into a value tree with a list of wanted
 * keys per nesting level, then each record is filled through read_defaulted, whose callback gets
 * the key's position in the record's key array. The first error stops a read and is handed up.
 * Writing goes straight to a Writer, after the paths have been checked. The key arrays, the level
 * lists, the callbacks and to_json must therefore change together.
 */
#include <array>
#include <functional>

#include "quarn/core/json/defaulted_record.hpp"
#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/settings/reading.hpp"
#include "quarn/core/settings/settings.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::core::settings {
namespace fs = std::filesystem;
using json::ReadError;
using json::Value;

namespace {

// Position carries the meaning in these three lists: read_enum casts the index found to the
// enumeration, and variant_name uses the enumeration as the index. Reordering a list without its
// enumeration would swap meanings in saved files; Half, for example, must stay at index 2.
constexpr std::array<std::string_view, 4> kPreviewNames = {"Auto", "Full", "Half", "Quarter"};
constexpr std::array<std::string_view, 5> kQualityNames = {"Off", "Low", "Medium", "High", "Full"};
constexpr std::array<std::string_view, 3> kScrubNames = {"Small", "Standard", "Large"};

// The order here ties each key to a case number in Settings::read_json_object: "version" is 0,
// "cache" is 3, and "window" is 8, which the default branch takes. A key inserted in the middle
// shifts the cases after it.
constexpr std::array<std::string_view, 9> kSettingsKeys = {
    "version", "preview", "proxy", "cache", "scrub_memory", "caption_model", "paths", "update", "window"};
// Matched by position in ProxySettings::read_json_object, from "quality" at 0 to
// "decimation_threshold" at 4.
constexpr std::array<std::string_view, 5> kProxyKeys = {"quality", "gop", "chunk_secs", "lookahead",
                                                        "decimation_threshold"};
// The smaller records follow the same rule, with the last key taken by the final return of its
// callback.
constexpr std::array<std::string_view, 2> kCacheKeys = {"dir", "budget_bytes"};
constexpr std::array<std::string_view, 3> kPathKeys = {"last_project_dir", "last_import_dir", "last_export_dir"};
constexpr std::array<std::string_view, 1> kUpdateKeys = {"check_on_startup"};
constexpr std::array<std::string_view, 2> kWindowKeys = {"start_maximized", "custom_titlebar"};

// What the readers below read at each nesting level, variant names of enumerations
// written as one-key maps included; everything else is skipped unparsed.
constexpr std::array<std::string_view, 20> kSettingsLevel2 = {"quality",
                                                              "gop",
                                                              "chunk_secs",
                                                              "lookahead",
                                                              "decimation_threshold",
                                                              "dir",
                                                              "budget_bytes",
                                                              "last_project_dir",
                                                              "last_import_dir",
                                                              "last_export_dir",
                                                              "check_on_startup",
                                                              "start_maximized",
                                                              "custom_titlebar",
                                                              "Auto",
                                                              "Full",
                                                              "Half",
                                                              "Quarter",
                                                              "Small",
                                                              "Standard",
                                                              "Large"};
// One entry per depth. In {"proxy":{"quality":{"High":null}}} the first list admits "proxy", the
// second "quality" and the third "High". A new key must be added at its depth as well as in its
// record's array, or the parser skips it before the reader can see it.
constexpr std::array<json::ReadKeys, 3> kSettingsLevels = {
    json::ReadKeys(kSettingsKeys), json::ReadKeys(kSettingsLevel2), json::ReadKeys(kQualityNames)};
// The older files hold a single setting as the outermost value, so their levels start where that
// setting's own keys would: here the variant names come first.
constexpr std::array<json::ReadKeys, 1> kPreviewLevels = {json::ReadKeys(kPreviewNames)};
// The proxy record sits one level higher than within the full settings, so its quality names are
// at the second level, not the third.
constexpr std::array<json::ReadKeys, 2> kProxyLevels = {json::ReadKeys(kProxyKeys), json::ReadKeys(kQualityNames)};
constexpr std::array<json::ReadKeys, 1> kQualityLevels = {json::ReadKeys(kQualityNames)};

using json::read_defaulted;
using Status = json::FieldStatus;

// Stores a read value into `field`, or passes the error on.
template <typename T, typename U>
Status assign(T& field, std::expected<U, ReadError> read) {
  // The error is moved out unchanged, and the field keeps the value it had. The two type
  // parameters allow a reader's result to differ from the field's type, as long as it can be
  // assigned.
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// Reads an optional folder. A null in the file clears the field, while a value of the wrong type
// is an error and leaves it alone.
Status assign_path(std::optional<fs::path>& field, const Value& v) {
  auto text = json::read_optional_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  // A folder holding NUL would name another folder on the file system: left unset.
  if (*text && (*text)->find('\0') == std::string::npos)
    field = fs::path(std::move(**text));
  else
    field.reset();
  return {};
}

// Turns a variant name into its enumeration value by its place in the list. With the quality
// names, "Medium" is found at index 2 and becomes the ProxyQuality numbered 2. The cast is only
// right while E numbers its values from 0 in the order of names.
template <typename E, std::size_t N>
[[nodiscard]] std::expected<E, ReadError> read_enum(const Value& v, const std::array<std::string_view, N>& names) {
  auto index = json::read_unit_enum(v, names);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

// The callback runs with the key's index in kCacheKeys: 0 is the folder, and what remains is the
// byte budget.
[[nodiscard]] std::expected<CacheSettings, ReadError> read_cache(const Value& v) {
  return read_defaulted<CacheSettings>(v, "CacheSettings", kCacheKeys,
                                       [](CacheSettings& r, std::size_t i, const Value& x) -> Status {
                                         if (i == 0) return assign_path(r.dir, x);
                                         return assign(r.budget_bytes, json::read_u64(x));
                                       });
}

// Three folders, each read on its own by assign_path, so a NUL in one unsets that one and not the
// others.
[[nodiscard]] std::expected<PathSettings, ReadError> read_paths(const Value& v) {
  return read_defaulted<PathSettings>(v, "PathSettings", kPathKeys,
                                      [](PathSettings& r, std::size_t i, const Value& x) -> Status {
                                        if (i == 0) return assign_path(r.last_project_dir, x);
                                        if (i == 1) return assign_path(r.last_import_dir, x);
                                        return assign_path(r.last_export_dir, x);
                                      });
}

[[nodiscard]] std::expected<UpdateSettings, ReadError> read_update(const Value& v) {
  // With one key in the list there is nothing to choose between, so the index goes unnamed.
  return read_defaulted<UpdateSettings>(v, "UpdateSettings", kUpdateKeys,
                                        [](UpdateSettings& r, std::size_t, const Value& x) -> Status {
                                          return assign(r.check_on_startup, json::read_bool(x));
                                        });
}

[[nodiscard]] std::expected<WindowSettings, ReadError> read_window(const Value& v) {
  // Both fields are booleans, so mixing up the two indexes would compile and quietly swap the
  // settings; the order in kWindowKeys is the only guide.
  return read_defaulted<WindowSettings>(v, "WindowSettings", kWindowKeys,
                                        [](WindowSettings& r, std::size_t i, const Value& x) -> Status {
                                          if (i == 0) return assign(r.start_maximized, json::read_bool(x));
                                          return assign(r.custom_titlebar, json::read_bool(x));
                                        });
}

// Parses the whole text (one value, whitespace around it) and reads it with `read`.
template <typename T, typename Read>
[[nodiscard]] std::expected<T, ReadError> read_whole(std::string_view text, std::span<const json::ReadKeys> levels,
                                                     Read&& read) {
  // The levels limit what is parsed, so they have to cover all that the given reader asks for. A
  // syntax error returns here, before the reader runs.
  auto value = json::parse_in_file_order(text, levels);
  if (!value) return std::unexpected(std::move(value.error()));
  return read(*value);
}

// An unset path is written as null rather than left out, and assign_path reads that null back as
// unset.
void write_path(json::Writer& w, std::string_view key, const std::optional<fs::path>& p) {
  w.key(key);
  if (p)
    w.string(p->native());
  else
    w.null();
}

// Linux paths are plain bytes and need not be UTF-8, whereas JSON text must be. An unset path
// passes, since it is written as null.
bool writable(const std::optional<fs::path>& p) { return !p || platform::is_valid_utf8(p->native()); }

}  // namespace

// Gives the name stored in files, the inverse of read_enum. There is no range check, so the value
// must be one of the declared enumerators.
std::string_view variant_name(PreviewResolution value) noexcept {
  return kPreviewNames[static_cast<std::size_t>(value)];
}
std::string_view variant_name(ProxyQuality value) noexcept { return kQualityNames[static_cast<std::size_t>(value)]; }
std::string_view variant_name(ScrubMemory value) noexcept { return kScrubNames[static_cast<std::size_t>(value)]; }

// The text shown to people, kept apart from the stored names so that it can change without
// affecting saved files: Half is saved as "Half" but shown as "1/2".
std::string_view display_label(PreviewResolution value) noexcept {
  constexpr std::array<std::string_view, 4> labels = {"Auto", "Full", "1/2", "1/4"};
  return labels[static_cast<std::size_t>(value)];
}
std::string_view display_label(ProxyQuality value) noexcept {
  // Same order as kQualityNames: High at index 3 is shown as 720p, and Full at index 4 as 1080p.
  constexpr std::array<std::string_view, 5> labels = {"Off", "360p", "540p", "720p", "1080p"};
  return labels[static_cast<std::size_t>(value)];
}

// The shift by 20 turns MiB into bytes: Small is 192 × 1,048,576 = 201,326,592. Each step doubles
// the one before.
std::uint64_t scrub_memory_bytes(ScrubMemory value) noexcept {
  switch (value) {
    case ScrubMemory::Small: return 192ull << 20;
    case ScrubMemory::Standard: return 384ull << 20;
    case ScrubMemory::Large: return 768ull << 20;
  }
  // Reached only by a number outside the enumeration, for instance from a cast; it then counts as
  // Standard.
  return 384ull << 20;
}

// These three public readers fix the pairing of type and name list, so that callers outside this
// code cannot match an enumeration with the wrong names.
std::expected<PreviewResolution, ReadError> read_preview_resolution(const Value& value) {
  return read_enum<PreviewResolution>(value, kPreviewNames);
}
std::expected<ProxyQuality, ReadError> read_proxy_quality(const Value& value) {
  return read_enum<ProxyQuality>(value, kQualityNames);
}
std::expected<ScrubMemory, ReadError> read_scrub_memory(const Value& value) {
  return read_enum<ScrubMemory>(value, kScrubNames);
}

// Used for the proxy part of the full settings and for the older file holding only that part, so a
// change to the accepted fields affects both.
std::expected<ProxySettings, ReadError> ProxySettings::read_json_object(const Value& value) {
  return read_defaulted<ProxySettings>(value, "ProxySettings", kProxyKeys,
                                       [](ProxySettings& r, std::size_t i, const Value& x) -> Status {
                                         // The case numbers are positions in kProxyKeys. Each
                                         // field has its own number reader, signed for chunk_secs
                                         // and unsigned for gop and lookahead, matching the calls
                                         // used when writing.
                                         switch (i) {
                                           case 0: return assign(r.quality, read_proxy_quality(x));
                                           case 1: return assign(r.gop, json::read_u32(x));
                                           case 2: return assign(r.chunk_secs, json::read_i64(x));
                                           case 3: return assign(r.lookahead, json::read_u64(x));
                                           default: return assign(r.decimation_threshold, json::read_f32(x));
                                         }
                                       });
}

// Nested records go to their own readers, and an error in any of them comes back through assign as
// the error of the whole read. One bad nested field thus fails the settings as a whole rather than
// just its section.
std::expected<Settings, ReadError> Settings::read_json_object(const Value& value) {
  return read_defaulted<Settings>(value, "Settings", kSettingsKeys,
                                  [](Settings& r, std::size_t i, const Value& x) -> Status {
                                    switch (i) {
                                      case 0: return assign(r.version, json::read_u32(x));
                                      case 1: return assign(r.preview, read_preview_resolution(x));
                                      case 2: return assign(r.proxy, ProxySettings::read_json_object(x));
                                      case 3: return assign(r.cache, read_cache(x));
                                      case 4: return assign(r.scrub_memory, read_scrub_memory(x));
                                      case 5: return assign(r.caption_model, json::read_string(x));
                                      case 6: return assign(r.paths, read_paths(x));
                                      case 7: return assign(r.update, read_update(x));
                                      default: return assign(r.window, read_window(x));
                                    }
                                  });
}

// Writes each field, also those at their defaults, in the order of the key arrays. The names are
// spelled out again here, so renaming a key means changing it in both places, or a saved value is
// not found on the next read.
std::expected<std::string, SettingsWriteError> Settings::to_json() const {
  // All four paths are checked before the first byte is written, so a bad one yields an error and
  // no partial text. A new path field needs its own check here.
  if (!writable(cache.dir) || !writable(paths.last_project_dir) || !writable(paths.last_import_dir) ||
      !writable(paths.last_export_dir)) {
    return std::unexpected(SettingsWriteError{"path contains invalid UTF-8 characters"});
  }
  json::Writer w;
  w.begin_object();
  w.key("version");
  w.u64(version);
  w.key("preview");
  // Enumerations are saved by name, not number, so the file does not depend on their numeric
  // values.
  w.string(variant_name(preview));
  w.key("proxy");
  w.begin_object();
  w.key("quality");
  w.string(variant_name(proxy.quality));
  w.key("gop");
  w.u64(proxy.gop);
  w.key("chunk_secs");
  w.i64(proxy.chunk_secs);
  w.key("lookahead");
  w.u64(proxy.lookahead);
  w.key("decimation_threshold");
  // f32 replaces NaN and infinities by finite numbers, so a bad threshold cannot make the saved
  // text invalid, though it then reads back as a different value.
  w.f32(proxy.decimation_threshold);
  w.end_object();
  w.key("cache");
  w.begin_object();
  write_path(w, "dir", cache.dir);
  w.key("budget_bytes");
  w.u64(cache.budget_bytes);
  w.end_object();
  w.key("scrub_memory");
  w.string(variant_name(scrub_memory));
  w.key("caption_model");
  w.string(caption_model);
  w.key("paths");
  w.begin_object();
  write_path(w, "last_project_dir", paths.last_project_dir);
  write_path(w, "last_import_dir", paths.last_import_dir);
  write_path(w, "last_export_dir", paths.last_export_dir);
  w.end_object();
  w.key("update");
  w.begin_object();
  w.key("check_on_startup");
  w.boolean(update.check_on_startup);
  w.end_object();
  w.key("window");
  w.begin_object();
  w.key("start_maximized");
  w.boolean(window.start_maximized);
  w.key("custom_titlebar");
  w.boolean(window.custom_titlebar);
  w.end_object();
  w.end_object();
  // take is called on an rvalue: the writer gives up its text and is not used again.
  return std::move(w).take();
}

// Parses with the three-level key lists, because the enumeration inside the proxy record can
// itself be a map.
std::expected<Settings, ReadError> read_settings_json(std::string_view text) {
  return read_whole<Settings>(text, kSettingsLevels, [](const Value& v) { return Settings::read_json_object(v); });
}

// The whole file is one variant, so the reader is handed the outermost value directly.
std::expected<PreviewResolution, ReadError> read_legacy_preview_json(std::string_view text) {
  return read_whole<PreviewResolution>(text, kPreviewLevels, [](const Value& v) { return read_preview_resolution(v); });
}

std::expected<ProxySettings, ReadError> read_legacy_proxy_json(std::string_view text) {
  return read_whole<ProxySettings>(text, kProxyLevels,
                                   [](const Value& v) { return ProxySettings::read_json_object(v); });
}

// Reads a file holding only the quality, whereas the proxy reader above expects the whole record.
std::expected<ProxyQuality, ReadError> read_legacy_proxy_quality_json(std::string_view text) {
  return read_whole<ProxyQuality>(text, kQualityLevels, [](const Value& v) { return read_proxy_quality(v); });
}

// Reads an array of strings and keeps its order, which matters because the list is stored newest
// first. Whether the paths exist is left to the caller.
std::expected<std::vector<std::string>, ReadError> read_recents_json(std::string_view text) {
  // No key lists are passed, as an array of strings has no object keys to pick from.
  return read_whole<std::vector<std::string>>(text, {},
                                              [](const Value& v) -> std::expected<std::vector<std::string>, ReadError> {
                                                if (!v.is_array())
                                                  return std::unexpected(json::invalid_type(v, "a sequence"));
                                                std::vector<std::string> out;
                                                out.reserve(v.as_array().size());
                                                for (const Value& item : v.as_array()) {
                                                  auto s = json::read_string(item);
                                                  // A single item that is not a string fails the whole
                                                  // list; entries read before it are dropped with the
                                                  // local vector.
                                                  if (!s) return std::unexpected(std::move(s.error()));
                                                  out.push_back(std::move(*s));
                                                }
                                                return out;
                                              });
}

}  // namespace quarn::core::settings
