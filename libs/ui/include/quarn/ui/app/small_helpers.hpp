#pragma once
// Small pure helpers the panes, the settings window and the jobs share.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/core/document/clip.hpp"
#include "quarn/core/document/effects.hpp"
#include "quarn/core/input/keymap.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::ui {

// Equal sizes and, name by name, equal values: a NaN is never equal, -0 equals 0.
bool effect_params_eq(const core::EffectParams& a, const core::EffectParams& b);

// ASCII letters, digits, space, "-", "_" and "." kept; every other character (per
// Unicode scalar) becomes "-".
std::string sanitize_name_chars(std::string_view text);
// Unicode white space, "-" and "." trimmed from both ends.
std::string_view sanitize_char_filter(std::string_view text);
std::string_view trim_end_char(std::string_view text, char c);
std::string ascii_digits_only(std::string_view text);

struct FileStamp {
  std::uint64_t modified = 0;
  std::filesystem::path path;
};
// The regular files directly in `folder` (symbolic links not followed, so not
// listed); an unreadable folder gives an empty list.
std::vector<FileStamp> list_files_with_mtime(const std::filesystem::path& folder);

struct ClipFit {
  std::string clip_id;
  core::Rect crop;
  std::array<float, 2> scale{1.0f, 1.0f};
  std::array<float, 2> position{0.0f, 0.0f};
};
struct MediaPixelSize {
  std::uint32_t width = 0, height = 0;
};
// The crop, scale and position that make a media clip's source fill a frame of the
// sequence's aspect; none for titles, art and stills.
std::optional<ClipFit> fit_clip_to_sequence(const core::Clip& clip,
                                            const std::unordered_map<std::string, MediaPixelSize>& sizes,
                                            float sequence_aspect);

// The query (trimmed and lower-cased) against an action of the category.
bool shortcut_matches_filter(core::ShortcutCategory category, std::string_view query, core::ShortcutAction action,
                             const core::Keymap& keymap);

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
CancelFlag new_cancel_flag();

}  // namespace quarn::ui
