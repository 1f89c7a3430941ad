#pragma once
// The fields a title shares with the legacy overlay (which is a title placed on the
// sequence), read and written under either record's key table: both tables name these
// fields alike, so the one code serves both and a new look field is added once.

#include <optional>

#include "quarn/core/document/clip.hpp"
#include "record_fields.hpp"
#include "record_writer.hpp"

namespace quarn::core::detail {

// The field read into `t`, or none when `field` is not one of the title's.
template <typename Field>
std::optional<std::optional<ReadError>> read_title_field(Title& t, std::size_t field, const Value& v) {
  switch (field) {
    case Field::text: return store(t.text, json::read_string, v);
    case Field::font_size: return store(t.font_size, json::read_f32, v);
    case Field::color: return store(t.color, Rgba8::from_json_value, v);
    case Field::outline_px: return store(t.outline_px, json::read_f32, v);
    case Field::outline_color: return store(t.outline_color, Rgba8::from_json_value, v);
    case Field::anchor: return store(t.anchor, anchor_from_json_value, v);
    case Field::font_path: return store(t.font_path, json::read_optional_string, v);
    case Field::kind: return store(t.kind, OverlayKind::from_json_value, v);
    default: return std::nullopt;
  }
}

// The text and its look, which both records store in this order; the two place the
// font path and the kind apart, so those stay with each writer.
template <typename Field>
void write_title_look(RecordWriter<Field>& out, const Title& t) {
  out.string(Field::text, t.text);
  out.f32(Field::font_size, t.font_size);
  out.record(Field::color, t.color);
  out.f32(Field::outline_px, t.outline_px);
  out.record(Field::outline_color, t.outline_color);
  anchor_to_json(t.anchor, out.key(Field::anchor));
}

}  // namespace quarn::core::detail
