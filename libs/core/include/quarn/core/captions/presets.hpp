#pragma once
// Caption style presets: the three built in, and the user's own kept in
// "caption-styles.json" in the configuration root (a JSON array of `NamedStyle`,
// pretty-printed; the built-in ones are never written).
//
// A file that exists but cannot be used is not written over unseen: the load logs a
// warning and the first save of the run moves it aside as
// "caption-styles.json.invalid-{timestamp}" before writing the new list.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/document/caption_settings.hpp"
#include "quarn/core/json/value.hpp"
#include "quarn/platform/file_error.hpp"

namespace quarn::core {

inline constexpr std::string_view kCaptionPresetsFileName = "caption-styles.json";

// "Word pop" (equal to CaptionSettings::default_enabled), "Karaoke", "Subtitles".
std::vector<NamedStyle> builtin_caption_presets();

// The whole file's text; the reading error says what and where.
[[nodiscard]] std::expected<std::vector<NamedStyle>, json::ReadError> read_caption_presets(std::string_view bytes);
// The list, or an empty one when the text is not a valid presets file.
std::vector<NamedStyle> parse_caption_presets(std::string_view bytes);

// Where the user's presets live, and whether the file found there must be kept aside
// before it is first replaced.
struct CaptionPresetsFile {
  std::filesystem::path path;
  bool keep_aside = false;
};

struct LoadedCaptionPresets {
  std::vector<NamedStyle> presets;
  CaptionPresetsFile file;
};

// A missing or unreadable file gives no presets silently; a file that is there but not
// a valid presets file gives none with a warning and is marked to be kept aside.
LoadedCaptionPresets load_caption_presets(const std::filesystem::path& config_root);

// The list serialised (pretty JSON) and written with `write_file_atomically`.
[[nodiscard]] std::expected<void, platform::FileError> write_caption_presets(std::span<const NamedStyle> presets,
                                                                             const std::filesystem::path& path);

// Writes the list over the file; first moves a file marked unusable aside (and clears
// the mark). When that move fails nothing is written, so no preset is lost.
[[nodiscard]] std::expected<void, platform::FileError> save_caption_presets(CaptionPresetsFile& file,
                                                                            std::span<const NamedStyle> presets);

// The built-in presets in their order, each replaced in place by a user preset of
// exactly the same name (byte for byte), then the other user presets in stored order.
std::vector<NamedStyle> caption_preset_list(std::span<const NamedStyle> user);

// Replaces the settings of the entry with that name, or appends a new entry.
void upsert_named_style(std::vector<NamedStyle>& list, std::string name, const CaptionSettings& settings);
// Removes every entry with that name.
void retain_caption_presets(std::vector<NamedStyle>& list, std::string_view name);

}  // namespace quarn::core
