#pragma once
// The key tables of the document's records and the names of its enumerations.
//
// Keys are numbered from 0 in declaration order, which is also the order in which the
// writers emit them and the order of a record's array form; `other` (one past the
// last) stands for every key the record does not have. Keys and names are compared
// byte for byte, case included.
//
//   RecordReader fields(object, ClipWireField::keys, ClipWireField::aliases);
//   ClipWireField::from_key("fill_frame") == ClipWireField::fill_mode   // 15
//   case ClipWireField::src_in: ...                                       // in a reader
//   w.key(ClipWireField::keys[ClipWireField::src_in]);                    // in a writer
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

namespace detail {

// The keys of a field list as the preprocessor spells it ("id, source_id, ..."); a
// trailing underscore stands for a key that is a C++ keyword (`export_`).
template <std::size_t N>
constexpr std::array<std::string_view, N> split_key_list(std::string_view list) {
  std::array<std::string_view, N> keys{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    while (at < list.size() && list[at] == ' ') ++at;
    std::size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view key = list.substr(at, end - at);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (!key.empty() && key.back() == '_') key.remove_suffix(1);
    keys[i] = key;
    at = end + 1;
  }
  return keys;
}

}  // namespace detail

// One list names the fields: `Field::src_in` is the index a reader switches on and a
// writer looks its key up by, `Field::keys[i]` the key, `Field::other` the count.
#define QUARN_JSON_FIELDS(...)               \
  enum : std::size_t { __VA_ARGS__, other }; \
  static constexpr std::array<std::string_view, other> keys = detail::split_key_list<other>(#__VA_ARGS__)

#define QUARN_JSON_KEY_TABLE(Name, ...) \
  struct Name : KeyTable<Name> {        \
    QUARN_JSON_FIELDS(__VA_ARGS__);     \
  }

QUARN_JSON_KEY_TABLE(ProjectField, schema_version, name, media_bin, sequences, settings);
QUARN_JSON_KEY_TABLE(ProjectSettingsReprField, author, description, export_, export_crf, export_preset, export_format,
                     export_mov_codec, export_gif_fps, export_gif_quality, export_gif_loop);
QUARN_JSON_KEY_TABLE(MediaBinField, items);
QUARN_JSON_KEY_TABLE(MediaItemField, id, file_path, absolute_path, duration, has_video, has_audio, origin, kind,
                     transcript_edits);
QUARN_JSON_KEY_TABLE(BuiltinOriginField, asset_id);
QUARN_JSON_KEY_TABLE(SequenceField, id, name, target, tracks, markers, overlays, master_effects, captions, next_id);
QUARN_JSON_KEY_TABLE(RenderTargetField, resolution, fps, loudness_lufs, normalize_loudness, safe_areas);
QUARN_JSON_KEY_TABLE(ResolutionField, width, height);
QUARN_JSON_KEY_TABLE(SafeAreasField, action_safe, title_safe);
QUARN_JSON_KEY_TABLE(TrackField, id, kind, muted, solo, locked, gain, clips, effects);
QUARN_JSON_KEY_TABLE(MarkerField, id, time, name, color, comment);
QUARN_JSON_KEY_TABLE(EffectField, id, kind, enabled, time_range, params);
QUARN_JSON_KEY_TABLE(KeyframeField, time, value, interpolation);
QUARN_JSON_KEY_TABLE(TransformField, position, scale, rotation, opacity);
QUARN_JSON_KEY_TABLE(RectField, x, y, width, height);
QUARN_JSON_KEY_TABLE(NumDenField, num, den);
QUARN_JSON_KEY_TABLE(TimeRangeField, start, duration);
QUARN_JSON_KEY_TABLE(Rgba8Field, r, g, b, a);
QUARN_JSON_KEY_TABLE(ExportTargetField, container, settings);
QUARN_JSON_KEY_TABLE(TextOverlayField, id, kind, text, font_size, color, outline_px, outline_color, anchor, transform,
                     time_range, font_path, effects);
QUARN_JSON_KEY_TABLE(ImageOverlayField, path);
QUARN_JSON_KEY_TABLE(TitleField, text, font_size, color, outline_px, outline_color, anchor, font_path, kind);
QUARN_JSON_KEY_TABLE(ArtRefField, id, anchor, tint);
QUARN_JSON_KEY_TABLE(StillRefField, source_id, anchor);
QUARN_JSON_KEY_TABLE(CaptionSettingsField, enabled, layout, style);
QUARN_JSON_KEY_TABLE(CaptionLayoutField, grouping, gap_threshold, min_page, max_page, break_on_punctuation);
QUARN_JSON_KEY_TABLE(CaptionStyleField, font_path, font_size_pct, fill, outline_px, outline_color, background, anchor,
                     y_position_pct, max_width_pct, tracking, emphasis);
QUARN_JSON_KEY_TABLE(CaptionBackgroundField, color, padding_pct);

// `fill_frame` is the document's only second spelling of a key (of `fill_mode`).
struct ClipWireField : KeyTable<ClipWireField> {
  QUARN_JSON_FIELDS(id, source_id, src_in, src_out, timeline_start, gain, fade_in, fade_out, crop, transform, effects,
                    freeze_frame, speed, preserve_pitch, link_id, fill_mode, title, art, still);
  static constexpr std::array<KeyAlias, 1> aliases{KeyAlias{"fill_frame", fill_mode}};
};

#undef QUARN_JSON_KEY_TABLE
#undef QUARN_JSON_FIELDS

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
inline constexpr std::array<std::string_view, 9> kAnchorNames{"TopLeft",    "TopCenter",    "TopRight",
                                                              "CenterLeft", "Center",       "CenterRight",
                                                              "BottomLeft", "BottomCenter", "BottomRight"};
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
