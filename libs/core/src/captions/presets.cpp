/*
 * Supplies the built-in caption presets and loads, merges, edits and saves the user's own. A
 * presets file that exists but cannot be used yields an empty list and a flag in the returned file
 * record. Saving takes that record, because the flag makes it move the old file out of the way
 * before writing a new one. Presets are matched by exact name throughout.
 */
#include "quarn/core/captions/presets.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "quarn/log/log.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCaptionsTarget = "quarn_core::captions";

NamedStyle karaoke() {
  // Starting from the shared defaults means that whatever is not set below follows them when they
  // change.
  CaptionSettings s = CaptionSettings::default_enabled();
  s.layout.grouping = Grouping{Grouping::Words{6}};
  // Times are given as numerator and denominator, so this gap is 0.8 seconds.
  s.layout.gap_threshold = Time{4, 5};
  s.layout.min_page = Time{7, 10};
  s.layout.max_page = Time{4, 1};
  return NamedStyle{"Karaoke", s};
}

NamedStyle subtitles() {
  CaptionSettings s = CaptionSettings::default_enabled();
  // `page_run` multiplies the two numbers, so a page holds up to 74 characters, joining spaces
  // included, unless a single word is longer.
  s.layout.grouping = Grouping{Grouping::Lines{2, 37}};
  s.layout.gap_threshold = Time{6, 5};
  s.layout.min_page = Time{1, 1};
  s.layout.max_page = Time{6, 1};
  // A fraction of the frame height, not a percentage: when baked at height 1080 it gives a font
  // size of 48.6.
  s.style.font_size_pct = 0.045f;
  s.style.outline_px = 3.0f;
  s.style.background = CaptionBackground{Rgba8{0, 0, 0, 160}, 0.012f};
  s.style.y_position_pct = 0.1f;
  s.style.max_width_pct = 0.74f;
  s.style.emphasis = Emphasis{Emphasis::None{}};
  return NamedStyle{"Subtitles", s};
}

// "caption-styles.json.invalid-20261216-021500", with "-1", "-2" … when a file of
// that name is already there.
fs::path kept_aside_name(const fs::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // UTC keeps the stamp independent of the local time zone and its clock changes.
  gmtime_r(&now, &utc);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  fs::path kept = path;
  kept += fmt::format(".invalid-{}", stamp);
  std::error_code ec;
  // `symlink_status` does not follow links, so a dangling link also counts as a taken name. If the
  // status cannot be read, the loop ends with the current name.
  for (int n = 1; fs::exists(fs::symlink_status(kept, ec)); ++n) {
    // Rebuilt from the original path so that suffixes do not pile up.
    kept = path;
    kept += fmt::format(".invalid-{}-{}", stamp, n);
  }
  return kept;
}

}  // namespace

std::vector<NamedStyle> builtin_caption_presets() {
  return {NamedStyle{"Word pop", CaptionSettings::default_enabled()}, karaoke(), subtitles()};
}

std::expected<std::vector<NamedStyle>, json::ReadError> read_caption_presets(std::string_view bytes) {
  return NamedStyle::list_read_json_array(bytes);
}

// Turns each failure into an empty list; `read_caption_presets` is the one that keeps the reason.
std::vector<NamedStyle> parse_caption_presets(std::string_view bytes) {
  if (!platform::is_valid_utf8(bytes)) return {};
  return read_caption_presets(bytes).value_or(std::vector<NamedStyle>{});
}

LoadedCaptionPresets load_caption_presets(const fs::path& config_root) {
  LoadedCaptionPresets loaded;
  loaded.file.path = config_root / kCaptionPresetsFileName;
  const fs::path& path = loaded.file.path;
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    // No file there (or something that is not one, which a save would fail on too).
    const platform::FileError& e = bytes.error();
    // Returns without setting `keep_aside`, so a later save writes straight to the path.
    if (e.step == platform::FileStep::not_regular || e.code == std::errc::no_such_file_or_directory ||
        e.code == std::errc::not_a_directory)
      return loaded;
    log::warn(kCaptionsTarget, "{}; no caption presets of your own are loaded, and the file will be kept aside",
              bytes.error().message());
    // Only the flag is set here. The file stays where it is until a save, so a user who never
    // saves presets keeps it untouched.
    loaded.file.keep_aside = true;
    return loaded;
  }
  if (!platform::is_valid_utf8(*bytes)) {
    log::warn(kCaptionsTarget,
              "{} is not UTF-8 text; no caption presets of your own are loaded, and the file will be kept "
              "aside before presets are next saved",
              path.string());
    loaded.file.keep_aside = true;
    return loaded;
  }
  auto presets = read_caption_presets(*bytes);
  if (!presets) {
    log::warn(kCaptionsTarget,
              "{} is not used ({}); no caption presets of your own are loaded, and the file will be kept "
              "aside before presets are next saved",
              path.string(), presets.error().message());
    loaded.file.keep_aside = true;
    return loaded;
  }
  loaded.presets = std::move(*presets);
  return loaded;
}

std::expected<void, platform::FileError> write_caption_presets(std::span<const NamedStyle> presets,
                                                               const fs::path& path) {
  return platform::write_file_atomically(path, std::string_view(NamedStyle::list_to_json(presets)));
}

std::expected<void, platform::FileError> save_caption_presets(CaptionPresetsFile& file,
                                                              std::span<const NamedStyle> presets) {
  if (file.keep_aside) {
    const fs::path kept = kept_aside_name(file.path);
    std::error_code ec;
    fs::rename(file.path, kept, ec);
    // A file that has vanished leaves nothing to keep, so saving goes on. Any other failure
    // returns before the write, with the old file in place and the flag still set, so the next
    // save tries again.
    if (ec && ec != std::errc::no_such_file_or_directory)
      return std::unexpected(platform::FileError{platform::FileStep::rename, ec, file.path});
    if (!ec) log::warn(kCaptionsTarget, "kept the unused caption presets file as {}", kept.string());
    // Cleared before the write: once the old file is moved, a second save must not set aside the
    // newly written one.
    file.keep_aside = false;
  }
  return write_caption_presets(presets, file.path);
}

std::vector<NamedStyle> caption_preset_list(std::span<const NamedStyle> user) {
  std::vector<NamedStyle> list = builtin_caption_presets();
  // Taken before anything is appended, so the search below covers the built-in entries alone. User
  // presets that share a name with each other, but not with a built-in, are all listed.
  const std::size_t builtin = list.size();
  for (const NamedStyle& preset : user) {
    const auto same = std::find_if(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(builtin),
                                   [&](const NamedStyle& b) { return b.name == preset.name; });
    if (same != list.begin() + static_cast<std::ptrdiff_t>(builtin)) {
      // The override keeps the built-in's place in the list; if several user presets carry that
      // name, the last one wins.
      same->settings = preset.settings;
    } else {
      list.push_back(preset);
    }
  }
  return list;
}

void upsert_named_style(std::vector<NamedStyle>& list, std::string name, const CaptionSettings& settings) {
  const auto same = std::ranges::find_if(list, [&](const NamedStyle& s) { return s.name == name; });
  if (same != list.end()) {
    // Replacing in place keeps the preset's position; a new name goes to the end.
    same->settings = settings;
  } else {
    list.push_back(NamedStyle{std::move(name), settings});
  }
}

// Removes the entries called `name` and retains the others; an unknown name changes nothing.
void retain_caption_presets(std::vector<NamedStyle>& list, std::string_view name) {
  std::erase_if(list, [&](const NamedStyle& s) { return s.name == name; });
}

}  // namespace quarn::core
