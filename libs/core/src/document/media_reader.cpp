// Readers of the media bin and its items, in object and array form.

#include "quarn/core/document/media.hpp"
#include "quarn/core/json/keys.hpp"
#include "record_fields.hpp"

namespace quarn::core {

using detail::FieldTable;
using detail::store;
using json::MediaItemField;
using json::ReadError;
using json::Value;

namespace {

using Field = json::MediaItemField;

// The four excepted fields are the ones `MediaItem::to_json` leaves out: no absolute path, a file
// origin, kind `Timed`, no transcript edits. Were they required, items it wrote could not be read
// back.
constexpr FieldTable kMediaItem{
    Field::keys,
    {},
    "struct MediaItem with 9 elements",
    detail::required_except<json::MediaItemField>({json::MediaItemField::absolute_path, json::MediaItemField::origin,
                                                   json::MediaItemField::kind, json::MediaItemField::transcript_edits}),
    detail::required_except<json::MediaItemField>({json::MediaItemField::absolute_path, json::MediaItemField::origin,
                                                   json::MediaItemField::kind,
                                                   json::MediaItemField::transcript_edits})};
constexpr FieldTable kMediaBin{json::MediaBinField::keys, {}, "struct MediaBin with 1 element", 1, 1};

// The payload has a single key, so the reader ignores the field index. It fills `id` by reference,
// and `id` is handed out only when no field gave an error.
[[nodiscard]] std::expected<std::string, ReadError> read_asset_id(const Value& payload) {
  std::string id;
  auto reader = [&id](std::size_t, const Value& v) { return store(id, json::read_string, v); };
  const FieldTable table{json::BuiltinOriginField::keys, {}, {}, 1, 1};
  if (auto e = detail::read_object_fields(payload, table, reader)) return std::unexpected(std::move(*e));
  return id;
}

// The returned reader holds a reference to `m`, so the item must outlive it. The default case
// stands for `transcript_edits`: a field added to the enum without a case of its own would be read
// as transcript edits.
auto media_item_reader(MediaItem& m) {
  return [&m](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case MediaItemField::id: return store(m.id, json::read_string, v);
      case MediaItemField::file_path: return store(m.file_path, json::read_string, v);
      case MediaItemField::absolute_path: return store(m.absolute_path, json::read_optional_string, v);
      case MediaItemField::duration: return store(m.duration, Time::from_json_value, v);
      case MediaItemField::has_video: return store(m.has_video, json::read_bool, v);
      case MediaItemField::has_audio: return store(m.has_audio, json::read_bool, v);
      case MediaItemField::origin: return store(m.origin, MediaOrigin::from_json_value, v);
      case MediaItemField::kind: return store(m.kind, media_kind_from_json_value, v);
      default: return store(m.transcript_edits, transcript_edits_from_json_value, v);
    }
  };
}

[[nodiscard]] std::expected<MediaBin::Items, ReadError> read_items(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  MediaBin::Items items;
  for (const json::Member& m : v.as_object()) {
    auto item = MediaItem::from_json_value(m.value);
    // One bad item refuses the whole bin.
    if (!item) return std::unexpected(std::move(item.error()));
    // Filed by the key in the file, not by the item's id: an item with id `b` stored under key `a`
    // is found as `a`. The writer uses the same key. If a key comes twice, the later item wins.
    items.insert_or_assign(m.key.str(), std::move(*item));
  }
  return items;
}

auto media_bin_reader(MediaBin& bin) {
  return [&bin](std::size_t, const Value& v) { return store(bin.items, read_items, v); };
}

}  // namespace

std::expected<MediaOrigin, ReadError> MediaOrigin::from_json_value(const Value& v) {
  auto variant = json::read_variant(v, json::kMediaOriginNames);
  if (!variant) return std::unexpected(std::move(variant.error()));
  // Index 0 is the name the writer gives an origin without an asset id. It must come as a bare
  // variant; the other origin must bring a payload with the id.
  if (variant->index == 0) {
    if (auto e = json::expect_unit_variant(*variant)) return std::unexpected(std::move(*e));
    return MediaOrigin::file();
  }
  auto payload = json::struct_variant_payload(*variant);
  if (!payload) return std::unexpected(std::move(payload.error()));
  auto id = read_asset_id(**payload);
  if (!id) return std::unexpected(std::move(id.error()));
  return MediaOrigin::builtin(std::move(*id));
}

std::expected<MediaKind, ReadError> media_kind_from_json_value(const Value& v) {
  auto index = json::read_unit_enum(v, json::kMediaKindNames);
  if (!index) return std::unexpected(std::move(index.error()));
  // The names must stand in enumerator order, since the position in the table is the value. The
  // writer indexes the same table the other way.
  return static_cast<MediaKind>(*index);
}

// The blank `MediaItem{}` is the record being filled, so an absent optional field keeps its
// default member value.
std::expected<MediaItem, ReadError> MediaItem::from_json_value(const Value& v) {
  return detail::read_record(v, "struct MediaItem", kMediaItem, MediaItem{}, media_item_reader);
}

std::expected<MediaBin, ReadError> MediaBin::from_json_value(const Value& v) {
  return detail::read_record(v, "struct MediaBin", kMediaBin, MediaBin{}, media_bin_reader);
}

}  // namespace quarn::core
