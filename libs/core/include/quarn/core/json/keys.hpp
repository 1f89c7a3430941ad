#pragma once
// The key tables of the document's records and the names of its enumerations.
//
// Keys are numbered from 0 in declaration order, which is also the order in which the
// writers emit them and the order of a record's array form; `other` (one past the
// last) stands for every key the record does not have. Keys and names are compared
// byte for byte, case included.
//
//   RecordReader fields(object, ClipWireField::keys, ClipWireField::aliases);
//   ClipWireField::from_key("fill_frame") == 15
//   read_unit_enum(value, kTrackKindNames)     // "unknown variant `video`, expected `Video` or `Audio`"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarn/core/json/read.hpp"

namespace quarn::core::json {

template <typename Derived>
struct KeyTable {
  // The index of a key; `other` for a key outside the table.
  static constexpr std::size_t from_key(std::string_view key) noexcept {
    for (std::size_t i = 0; i < Derived::keys.size(); ++i) {
      if (Derived::keys[i] == key) return i;
    }
    for (const KeyAlias& a : Derived::aliases) {
      if (a.key == key) return a.field;
    }
    return Derived::keys.size();
  }

  // The index of the next member's key (its value left pending), or none at the end.
  static std::optional<std::size_t> next_key(MemberCursor& cursor) noexcept {
    const Member* m = cursor.next();
    if (!m) return std::nullopt;
    return from_key(m->key);
  }

  static constexpr std::array<KeyAlias, 0> aliases{};
};

#define QUARN_JSON_KEY_TABLE(Name, N, ...)                                  \
  struct Name : KeyTable<Name> {                                            \
    static constexpr std::array<std::string_view, N> keys{__VA_ARGS__};     \
    static constexpr std::size_t other = N;                                 \
  }

QUARN_JSON_KEY_TABLE(ProjectField, 5, "schema_version", "name", "media_bin", "sequences", "settings");
QUARN_JSON_KEY_TABLE(ProjectSettingsReprField, 10, "author", "description", "export", "export_crf", "export_preset",
                     "export_format", "export_mov_codec", "export_gif_fps", "export_gif_quality", "export_gif_loop");
QUARN_JSON_KEY_TABLE(MediaBinField, 1, "items");
QUARN_JSON_KEY_TABLE(MediaItemField, 9, "id", "file_path", "absolute_path", "duration", "has_video", "has_audio",
                     "origin", "kind", "transcript_edits");
QUARN_JSON_KEY_TABLE(BuiltinOriginField, 1, "asset_id");
QUARN_JSON_KEY_TABLE(SequenceField, 9, "id", "name", "target", "tracks", "markers", "overlays", "master_effects",
                     "captions", "next_id");
QUARN_JSON_KEY_TABLE(RenderTargetField, 5, "resolution", "fps", "loudness_lufs", "normalize_loudness", "safe_areas");
QUARN_JSON_KEY_TABLE(ResolutionField, 2, "width", "height");
QUARN_JSON_KEY_TABLE(SafeAreasField, 2, "action_safe", "title_safe");
QUARN_JSON_KEY_TABLE(TrackField, 8, "id", "kind", "muted", "solo", "locked", "gain", "clips", "effects");
QUARN_JSON_KEY_TABLE(MarkerField, 5, "id", "time", "name", "color", "comment");
QUARN_JSON_KEY_TABLE(EffectField, 5, "id", "kind", "enabled", "time_range", "params");
QUARN_JSON_KEY_TABLE(KeyframeField, 3, "time", "value", "interpolation");
QUARN_JSON_KEY_TABLE(TransformField, 4, "position", "scale", "rotation", "opacity");
QUARN_JSON_KEY_TABLE(RectField, 4, "x", "y", "width", "height");
QUARN_JSON_KEY_TABLE(NumDenField, 2, "num", "den");
QUARN_JSON_KEY_TABLE(TimeRangeField, 2, "start", "duration");
QUARN_JSON_KEY_TABLE(Rgba8Field, 4, "r", "g", "b", "a");
QUARN_JSON_KEY_TABLE(ExportTargetField, 2, "container", "settings");
QUARN_JSON_KEY_TABLE(TextOverlayField, 12, "id", "kind", "text", "font_size", "color", "outline_px", "outline_color",
                     "anchor", "transform", "time_range", "font_path", "effects");
QUARN_JSON_KEY_TABLE(ImageOverlayField, 1, "path");
QUARN_JSON_KEY_TABLE(TitleField, 8, "text", "font_size", "color", "outline_px", "outline_color", "anchor", "font_path",
                     "kind");
QUARN_JSON_KEY_TABLE(ArtRefField, 3, "id", "anchor", "tint");
QUARN_JSON_KEY_TABLE(StillRefField, 2, "source_id", "anchor");
QUARN_JSON_KEY_TABLE(CaptionSettingsField, 3, "enabled", "layout", "style");
QUARN_JSON_KEY_TABLE(CaptionLayoutField, 5, "grouping", "gap_threshold", "min_page", "max_page",
                     "break_on_punctuation");
QUARN_JSON_KEY_TABLE(CaptionStyleField, 11, "font_path", "font_size_pct", "fill", "outline_px", "outline_color",
                     "background", "anchor", "y_position_pct", "max_width_pct", "tracking", "emphasis");
QUARN_JSON_KEY_TABLE(CaptionBackgroundField, 2, "color", "padding_pct");

#undef QUARN_JSON_KEY_TABLE

// `fill_frame` is the document's only second spelling of a key (of `fill_mode`).
struct ClipWireField : KeyTable<ClipWireField> {
  static constexpr std::array<std::string_view, 19> keys{
      "id",      "source_id", "src_in",       "src_out", "timeline_start", "gain",      "fade_in",
      "fade_out", "crop",     "transform",    "effects", "freeze_frame",   "speed",     "preserve_pitch",
      "link_id", "fill_mode", "title",        "art",     "still"};
  static constexpr std::size_t other = 19;
  static constexpr std::array<KeyAlias, 1> aliases{KeyAlias{"fill_frame", 15}};
};

// ---- tagged records ---------------------------------------------------------------

enum class TagKey : std::uint8_t { Tag, Content, Other, End };

// The adjacently tagged values: the tag key ("type" of an animatable, "kind" of an
// effect value), the content key "value", or another key; the value is left pending.
struct AdjacentTagField {
  static TagKey next_key(MemberCursor& cursor, std::string_view tag, std::string_view content) noexcept {
    const Member* m = cursor.next();
    if (!m) return TagKey::End;
    if (m->key == tag) return TagKey::Tag;
    if (m->key == content) return TagKey::Content;
    return TagKey::Other;
  }
};

// The internally tagged records: the tag key or another key, whose text is handed
// back in `other_key` for the buffered content; the value is left pending.
struct InternalTagField {
  static TagKey next_key(MemberCursor& cursor, std::string_view tag, std::string* other_key) {
    const Member* m = cursor.next();
    if (!m) return TagKey::End;
    if (m->key == tag) return TagKey::Tag;
    if (other_key) *other_key = m->key;
    return TagKey::Other;
  }
};

// ---- enumeration names, in variant index order --------------------------------------

inline constexpr std::array<std::string_view, 2> kMediaKindNames{"timed", "still"};
inline constexpr std::array<std::string_view, 2> kMediaOriginNames{"file", "builtin"};
inline constexpr std::array<std::string_view, 2> kTrackKindNames{"Video", "Audio"};
inline constexpr std::array<std::string_view, 3> kInterpolationNames{"Hold", "Linear", "EaseInOut"};
inline constexpr std::array<std::string_view, 5> kContainerNames{"mp4", "webm", "gif", "mov", "mkv"};
inline constexpr std::array<std::string_view, 9> kAnchorNames{"TopLeft",     "TopCenter",  "TopRight",
                                                               "CenterLeft",  "Center",     "CenterRight",
                                                               "BottomLeft",  "BottomCenter", "BottomRight"};
inline constexpr std::array<std::string_view, 2> kOverlayKindNames{"Text", "Image"};
inline constexpr std::array<std::string_view, 2> kGifQualityNames{"adaptive", "fast"};
inline constexpr std::array<std::string_view, 6> kH264PresetNames{"ultrafast", "veryfast", "faster",
                                                                  "fast",      "medium",   "slow"};
inline constexpr std::array<std::string_view, 5> kLegacyFormatNames{"mp4", "webm", "gif", "mov", "mkv"};
inline constexpr std::array<std::string_view, 2> kLegacyGifQualityNames{"high-quality", "fast"};
inline constexpr std::array<std::string_view, 2> kLegacyMovCodecNames{"pro-res422", "h264"};
inline constexpr std::array<std::string_view, 2> kAnimatableTagNames{"Constant", "Keyframed"};
inline constexpr std::array<std::string_view, 6> kEffectValueKindNames{"Float",  "Int",   "Bool",
                                                                       "String", "Color", "Vec2"};

// Index of a name in a table, or none; exact bytes.
template <std::size_t N>
constexpr std::optional<std::size_t> name_index(const std::array<std::string_view, N>& names,
                                                std::string_view name) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace quarn::core::json
