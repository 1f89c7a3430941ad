// Readers of the stored clip and the generated-clip records, in object and array form.

#include "effect_list.hpp"
#include "quarn/core/document/clip.hpp"
#include "quarn/core/json/keys.hpp"
#include "quarn/platform/ascii.hpp"
#include "record_fields.hpp"
#include "title_fields.hpp"

namespace quarn::core {

using detail::FieldTable;
using detail::read_effects;
using detail::store;
using detail::store_optional;
using json::ArtRefField;
using json::ClipWireField;
using json::ReadError;
using json::StillRefField;
using json::TitleField;
using json::Value;

namespace {

constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr Rgba8 kBlack{0, 0, 0, 255};

// Each table ends in two bit masks of required fields, one bit per field index. The value 1 has
// just bit 0 set, so only the first key has to be there, and the others keep the defaults passed
// to read_record.
constexpr FieldTable kTitle{json::TitleField::keys, {}, "struct Title with 8 elements", 1, 1};
constexpr FieldTable kArtRef{json::ArtRefField::keys, {}, "struct ArtRef with 3 elements", 1, 1};
constexpr FieldTable kStillRef{json::StillRefField::keys, {}, "struct StillRef with 2 elements", 1, 1};
// id, timeline_start, gain, fade_in, fade_out, crop, transform, effects.
constexpr std::uint64_t kClipRequired = detail::required_except<ClipWireField>(
    {ClipWireField::source_id, ClipWireField::src_in, ClipWireField::src_out, ClipWireField::freeze_frame,
     ClipWireField::speed, ClipWireField::preserve_pitch, ClipWireField::link_id, ClipWireField::fill_mode,
     ClipWireField::title, ClipWireField::art, ClipWireField::still});
// Also passes aliases, which the three tables above leave empty. Both mask slots get
// kClipRequired, which leaves out eleven of the 19 fields; those take their values from
// clip_wire_defaults() when absent.
constexpr FieldTable kClipWire{json::ClipWireField::keys, json::ClipWireField::aliases,
                               "struct ClipWire with 19 elements", kClipRequired, kClipRequired};

// The table has a single key, so the reader ignores the field index and puts the value it gets
// into path. The reader can only return an error, which is why path lives outside the lambda.
[[nodiscard]] std::expected<std::string, ReadError> read_image_path(const Value& payload) {
  std::string path;
  auto reader = [&path](std::size_t, const Value& v) { return store(path, json::read_string, v); };
  const FieldTable table{json::ImageOverlayField::keys, {}, {}, 1, 1};
  if (auto e = detail::read_object_fields(payload, table, reader)) return std::unexpected(std::move(*e));
  return path;
}

// The lambda keeps a reference to the title, so it must not outlive it. Dereferencing the result
// relies on read_title_field handling every TitleField; a key it does not know would need its own
// branch here first.
auto title_reader(Title& t) {
  // Every field of a title is one of the shared ones.
  return [&t](std::size_t field, const Value& v) { return *detail::read_title_field<TitleField>(t, field, v); };
}

// The values go by position, so this list has to follow the order of Title's members. The empty
// slots are the text at the front and the optional font path near the end.
Title title_defaults() {
  return Title{{}, 64.0f, kWhite, 2.0f, kBlack, Anchor::Center, std::nullopt, OverlayKind::text()};
}

// Tint is the field left for the default branch. It goes through store_optional so that null,
// which ArtRef::to_json writes for no tint, clears it, while a missing key keeps the white
// default.
auto art_reader(ArtRef& a) {
  return [&a](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case ArtRefField::id: return store(a.id, json::read_string, v);
      case ArtRefField::anchor: return store(a.anchor, anchor_from_json_value, v);
      default: return store_optional(a.tint, Rgba8::from_json_value, v);
    }
  };
}

// With two fields in the table, whatever is not source_id must be the anchor.
auto still_reader(StillRef& s) {
  return [&s](std::size_t field, const Value& v) -> std::optional<ReadError> {
    if (field == StillRefField::source_id) return store(s.source_id, json::read_string, v);
    return store(s.anchor, anchor_from_json_value, v);
  };
}

// Maps each field index to its member and value reader; an empty result means the value was
// stored. The default branch is the still, so a new ClipWireField without a case of its own would
// be parsed as a StillRef.
auto clip_wire_reader(ClipWire& c) {
  return [&c](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case ClipWireField::id: return store(c.id, json::read_string, v);
      case ClipWireField::source_id: return store(c.source_id, json::read_string, v);
      case ClipWireField::src_in: return store(c.src_in, Time::from_json_value, v);
      case ClipWireField::src_out: return store(c.src_out, Time::from_json_value, v);
      case ClipWireField::timeline_start: return store(c.timeline_start, Time::from_json_value, v);
      case ClipWireField::gain: return store(c.gain, Animatable<float>::from_json_value, v);
      case ClipWireField::fade_in: return store(c.fade_in, Time::from_json_value, v);
      case ClipWireField::fade_out: return store(c.fade_out, Time::from_json_value, v);
      case ClipWireField::crop: return store(c.crop, Animatable<Rect>::from_json_value, v);
      case ClipWireField::transform: return store(c.transform, Animatable<Transform>::from_json_value, v);
      case ClipWireField::effects: return store(c.effects, read_effects, v);
      case ClipWireField::freeze_frame: return store(c.freeze_frame, json::read_bool, v);
      case ClipWireField::speed: return store(c.speed, json::read_f32, v);
      case ClipWireField::preserve_pitch: return store(c.preserve_pitch, json::read_bool, v);
      case ClipWireField::link_id: return store(c.link_id, json::read_optional_string, v);
      case ClipWireField::fill_mode: return store_optional(c.fill_mode, LegacyFillMode::from_json_value, v);
      case ClipWireField::title: return store_optional(c.title, Title::from_json_value, v);
      case ClipWireField::art: return store_optional(c.art, ArtRef::from_json_value, v);
      default: return store_optional(c.still, StillRef::from_json_value, v);
    }
  };
}

// What a stored clip holds when a key or element is absent.
ClipWire clip_wire_defaults() {
  // Members not set here keep what ClipWire's declaration gives them. The required ones need no
  // default, because a clip without them is refused.
  ClipWire c;
  c.src_in = Time::ZERO;
  c.src_out = Time::ZERO;
  c.freeze_frame = false;
  c.speed = 1.0f;
  c.preserve_pitch = true;
  return c;
}

}  // namespace

// Tells the kinds apart by their position in kOverlayKindNames, the same positions
// OverlayKind::to_json writes: 0 is text, a bare name without payload, and 1 is an image with its
// path inside an object.
std::expected<OverlayKind, ReadError> OverlayKind::from_json_value(const Value& v) {
  auto variant = json::read_variant(v, json::kOverlayKindNames);
  if (!variant) return std::unexpected(std::move(variant.error()));
  if (variant->index == 0) {
    if (auto e = json::expect_unit_variant(*variant)) return std::unexpected(std::move(*e));
    return OverlayKind::text();
  }
  // Every index but 0 is taken as the image kind, so a third name in the table would need a branch
  // before this line.
  auto payload = json::struct_variant_payload(*variant);
  if (!payload) return std::unexpected(std::move(payload.error()));
  // The first star unwraps the expected value, the second follows the pointer to the payload.
  auto path = read_image_path(**payload);
  if (!path) return std::unexpected(std::move(path.error()));
  return OverlayKind::image(std::move(*path));
}

// read_record starts from the filled-in defaults and has title_reader overwrite them field by
// field, so an absent optional key keeps its default. The other records here are read the same
// way.
std::expected<Title, ReadError> Title::from_json_value(const Value& v) {
  return detail::read_record(v, "struct Title", kTitle, title_defaults(), title_reader);
}

std::expected<ArtRef, ReadError> ArtRef::from_json_value(const Value& v) {
  return detail::read_record(v, "struct ArtRef", kArtRef, ArtRef{{}, Anchor::Center, kWhite}, art_reader);
}

std::expected<StillRef, ReadError> StillRef::from_json_value(const Value& v) {
  return detail::read_record(v, "struct StillRef", kStillRef, StillRef{{}, Anchor::Center}, still_reader);
}

// A stored bool is the answer itself; a stored string counts only if it matches "stretch".
// std::get throws for any other alternative, which would end the program in a noexcept function,
// so a third alternative needs its own branch first.
bool LegacyFillMode::stretches() const noexcept {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  const std::string& text = std::get<std::string>(value);
  return platform::equals_ascii_lower(text, "stretch");
}

// The JSON type alone picks the alternative. The string is kept without checking its text, so an
// unknown word reads without error and stretches() then returns false for it.
std::expected<LegacyFillMode, ReadError> LegacyFillMode::from_json_value(const Value& v) {
  if (v.is_bool()) return LegacyFillMode{v.as_bool()};
  if (v.is_string()) return LegacyFillMode{std::string(v.as_string())};
  return std::unexpected(ReadError{"data did not match any variant of untagged enum LegacyFillMode", v.position()});
}

std::expected<ClipWire, ReadError> ClipWire::from_json_value(const Value& v) {
  return detail::read_record(v, "struct ClipWire", kClipWire, clip_wire_defaults(), clip_wire_reader);
}

}  // namespace quarn::core
