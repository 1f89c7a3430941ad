/*
 * Turns the records Transform, Rect and Rgba8, the Anchor name and the tagged EffectValue into
 * JSON and back, and blends two effect values. Each record's from_json_value picks an object or an
 * array reader; both use the same field function, where an index selects the member, so key tables
 * and array positions have to agree. Reading stops at the first error and returns it. EffectValue
 * differs: its kind decides how its value is read, so the value is read only once both are at
 * hand.
 */
#include "quarn/core/value/values.hpp"

#include "json/store.hpp"
#include "quarn/core/json/keys.hpp"
#include "quarn/core/json/read.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core {

using detail::store;
using json::ReadError;
using json::Value;

namespace {

// Reads a record whose fields are all required, field i by read_field(i, value).
template <typename ReadField>
[[nodiscard]] std::optional<ReadError> read_required_object(const Value& object, std::span<const std::string_view> keys,
                                                            ReadField&& read_field) {
  json::RecordReader fields(object, keys);
  while (true) {
    auto f = fields.next();
    if (!f) return f.error();
    if (*f == json::RecordReader::kEnd) break;
    if (auto e = read_field(*f, fields.value())) return e;
  }
  // Reports a key that never came, so a result without an error means that each field was set.
  return fields.require_all();
}

// Wants exactly count elements. A short array fails with the number read so far, so three elements
// for a count of 4 stop at i = 3; a longer one is refused by finish.
template <typename ReadField>
[[nodiscard]] std::optional<ReadError> read_required_array(const Value& array, std::size_t count,
                                                           std::string_view expectation, ReadField&& read_field) {
  json::ArrayReader elements(array, expectation);
  for (std::size_t i = 0; i < count; ++i) {
    const Value* e = elements.next();
    if (!e) return elements.too_short(i);
    if (auto err = read_field(i, *e)) return err;
  }
  return elements.finish();
}

// ---- Transform ----

auto transform_field(Transform& t) {
  // Holds a reference to t, so the returned function may be used only while t lives; the readers
  // below use it up within one statement.
  return [&t](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case 0: return store(t.position, json::read_float2, v);
      case 1: return store(t.scale, json::read_float2, v);
      case 2: return store(t.rotation, json::read_f32, v);
      default: return store(t.opacity, json::read_f32, v);
    }
  };
}

auto rect_field(Rect& r) {
  return [&r](std::size_t field, const Value& v) -> std::optional<ReadError> {
    // The index goes into the table unchecked, so the key table and the count given to the array
    // reader must not go beyond these four slots.
    float* slots[] = {&r.x, &r.y, &r.width, &r.height};
    return store(*slots[field], json::read_f32, v);
  };
}

// Channels are whole numbers read by read_u8, not fractions: [255, 128, 0, 255] gives r 255, g
// 128, b 0 and a 255.
auto rgba8_field(Rgba8& c) {
  return [&c](std::size_t field, const Value& v) -> std::optional<ReadError> {
    std::uint8_t* slots[] = {&c.r, &c.g, &c.b, &c.a};
    return store(*slots[field], json::read_u8, v);
  };
}

}  // namespace

void Transform::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("position");
  w.floats(position);
  w.key("scale");
  w.floats(scale);
  w.key("rotation");
  w.f32(rotation);
  w.key("opacity");
  w.f32(opacity);
  w.end_object();
}

std::expected<Transform, ReadError> Transform::from_json_value(const Value& value) {
  return json::read_record<Transform>(value, "struct Transform", from_json_object, from_json_array);
}

std::expected<Transform, ReadError> Transform::from_json_object(const Value& object) {
  // Filled field by field and returned only when each one succeeded, so a half-read record does
  // not reach the caller.
  Transform t;
  if (auto e = read_required_object(object, json::TransformField::keys, transform_field(t))) return std::unexpected(*e);
  return t;
}

std::expected<Transform, ReadError> Transform::from_json_array(const Value& array) {
  Transform t;
  if (auto e = read_required_array(array, 4, "struct Transform with 4 elements", transform_field(t))) {
    return std::unexpected(*e);
  }
  return t;
}

void Rect::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("x");
  w.f32(x);
  w.key("y");
  w.f32(y);
  w.key("width");
  w.f32(width);
  w.key("height");
  w.f32(height);
  w.end_object();
}

std::expected<Rect, ReadError> Rect::from_json_value(const Value& value) {
  return json::read_record<Rect>(value, "struct Rect", from_json_object, from_json_array);
}

std::expected<Rect, ReadError> Rect::from_json_object(const Value& object) {
  Rect r;
  if (auto e = read_required_object(object, json::RectField::keys, rect_field(r))) return std::unexpected(*e);
  return r;
}

std::expected<Rect, ReadError> Rect::from_json_array(const Value& array) {
  Rect r;
  if (auto e = read_required_array(array, 4, "struct Rect with 4 elements", rect_field(r))) {
    return std::unexpected(*e);
  }
  return r;
}

void Rgba8::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("r");
  w.u64(r);
  w.key("g");
  w.u64(g);
  w.key("b");
  w.u64(b);
  w.key("a");
  w.u64(a);
  w.end_object();
}

std::expected<Rgba8, ReadError> Rgba8::from_json_value(const Value& value) {
  return json::read_record<Rgba8>(value, "struct Rgba8", from_json_object, from_json_array);
}

std::expected<Rgba8, ReadError> Rgba8::from_json_object(const Value& object) {
  Rgba8 c;
  if (auto e = read_required_object(object, json::Rgba8Field::keys, rgba8_field(c))) return std::unexpected(*e);
  return c;
}

std::expected<Rgba8, ReadError> Rgba8::from_json_array(const Value& array) {
  Rgba8 c;
  if (auto e = read_required_array(array, 4, "struct Rgba8 with 4 elements", rgba8_field(c))) {
    return std::unexpected(*e);
  }
  return c;
}

// ---- Anchor ----

std::string_view anchor_name(Anchor anchor) noexcept { return json::kAnchorNames[static_cast<std::size_t>(anchor)]; }

void anchor_to_json(Anchor anchor, json::Writer& w) { w.string(anchor_name(anchor)); }

// The index found in kAnchorNames becomes the enum value directly, so the enumerators must keep
// the order of that table, counted from 0. anchor_name relies on the same order in the other
// direction.
std::expected<Anchor, ReadError> anchor_from_json_value(const Value& value) {
  auto index = json::read_unit_enum(value, json::kAnchorNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<Anchor>(*index);
}

// ---- EffectValue ----

namespace {

constexpr std::string_view kEffectValueExpectation = "adjacently tagged enum EffectValue";

[[nodiscard]] std::expected<EffectValue::Kind, ReadError> read_effect_kind(const Value& v) {
  auto index = json::read_unit_enum(v, json::kEffectValueKindNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<EffectValue::Kind>(*index);
}

// Reads the content with read and hands it to the factory wrap, or passes the read error on.
// Callers spell out T, which fixes the factory's parameter type.
template <typename T, typename Read>
[[nodiscard]] std::expected<EffectValue, ReadError> make(const Value& v, Read&& read, EffectValue (*wrap)(T)) {
  auto r = read(v);
  if (!r) return std::unexpected(r.error());
  return wrap(std::move(*r));
}

}  // namespace

// Blends with a + (b - a) * t: from 2 to 6 at t = 0.25 gives 3. t is not clamped, so t = 1.5 gives
// 8. Values of different kinds have no blend, and a is returned.
EffectValue EffectValue::lerp(const EffectValue& a, const EffectValue& b, float t) {
  if (a.kind() != b.kind()) return a;
  switch (a.kind()) {
    case Kind::Float: {
      const float x = std::get<0>(a.data);
      const float y = std::get<0>(b.data);
      return make_float(x + (y - x) * t);
    }
    case Kind::Color: {
      // Starts as a copy of a and is overwritten in place; the fourth component is blended like
      // the other three.
      auto c = std::get<4>(a.data);
      const auto& d = std::get<4>(b.data);
      for (std::size_t i = 0; i < 4; ++i) c[i] = c[i] + (d[i] - c[i]) * t;
      return make_color(c);
    }
    case Kind::Vec2: {
      auto c = std::get<5>(a.data);
      const auto& d = std::get<5>(b.data);
      for (std::size_t i = 0; i < 2; ++i) c[i] = c[i] + (d[i] - c[i]) * t;
      return make_vec2(c);
    }
    // Int, Bool and String do not blend: a holds for every t, even at 1.
    default: return a;
  }
}

void EffectValue::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("kind");
  // The name goes by the variant's position and the switch below by kind(), so the alternatives,
  // Kind and the name table must share one order.
  w.string(json::kEffectValueKindNames[data.index()]);
  w.key("value");
  switch (kind()) {
    case Kind::Float: w.f32(std::get<0>(data)); break;
    case Kind::Int: w.i64(std::get<1>(data)); break;
    case Kind::Bool: w.boolean(std::get<2>(data)); break;
    case Kind::String: w.string(std::get<3>(data)); break;
    case Kind::Color: w.floats(std::get<4>(data)); break;
    case Kind::Vec2: w.floats(std::get<5>(data)); break;
  }
  w.end_object();
}

// The kind alone fixes the reader and the factory. The type is not guessed from the JSON value, so
// a mismatch comes back as that reader's error.
std::expected<EffectValue, ReadError> EffectValue::content_from_json(Kind kind, const Value& v) {
  switch (kind) {
    case Kind::Float: return make<float>(v, json::read_f32, make_float);
    case Kind::Int: return make<std::int64_t>(v, json::read_i64, make_int);
    case Kind::Bool: return make<bool>(v, json::read_bool, make_bool);
    case Kind::String: return make<std::string>(v, json::read_string, make_string);
    case Kind::Color: return make<std::array<float, 4>>(v, json::read_float4, make_color);
    case Kind::Vec2: return make<std::array<float, 2>>(v, json::read_float2, make_vec2);
  }
  // Reached only by a kind not listed above, whose content is then read as a float.
  return make<float>(v, json::read_f32, make_float);
}

std::expected<EffectValue, ReadError> EffectValue::from_json_value(const Value& value) {
  return json::read_record<EffectValue>(value, kEffectValueExpectation, from_whole_json_object, from_json_array);
}

// Accepts the two keys in either order and skips other keys. content only points at the JSON value
// and copies nothing, so that value must stay alive until it is read.
std::expected<EffectValue, ReadError> EffectValue::from_whole_json_object(const Value& object) {
  json::MemberCursor cursor(object);
  std::optional<Kind> kind;
  const Value* content = nullptr;
  std::optional<EffectValue> result;
  while (const json::Member* m = cursor.next()) {
    const Value* v = *cursor.take_pending();
    if (m->key == "kind") {
      if (kind) return std::unexpected(json::duplicate_field("kind", m->key_position));
      auto k = read_effect_kind(*v);
      if (!k) return std::unexpected(k.error());
      kind = *k;
    } else if (m->key == "value") {
      if (content) return std::unexpected(json::duplicate_field("value", m->key_position));
      content = v;
    } else {
      continue;
    }
    // A content met before its kind waits until the kind is known.
    if (kind && content && !result) {
      auto r = content_from_json(*kind, *content);
      if (!r) return std::unexpected(r.error());
      result = std::move(*r);
    }
  }
  // The kind is checked first, so an empty object reports kind and not value.
  if (!kind) return std::unexpected(json::missing_field("kind", cursor.end_position()));
  if (!content) return std::unexpected(json::missing_field("value", cursor.end_position()));
  // Set by now: whichever of the two keys came second triggered the read, and a failed read has
  // already returned.
  return std::move(*result);
}

// Expects the kind, then the value, and nothing more. As the kind comes first, the content can be
// read at once. too_short gets 0 or 1, the number of elements found before the array ended.
std::expected<EffectValue, ReadError> EffectValue::from_json_array(const Value& array) {
  json::ArrayReader elements(array, kEffectValueExpectation);
  const Value* tag = elements.next();
  if (!tag) return std::unexpected(elements.too_short(0));
  // The positional kind is a name only, never the one-key object form.
  if (!tag->is_string()) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
  auto kind = read_effect_kind(*tag);
  if (!kind) return std::unexpected(kind.error());
  const Value* content = elements.next();
  if (!content) return std::unexpected(elements.too_short(1));
  auto r = content_from_json(*kind, *content);
  if (!r) return std::unexpected(r.error());
  // Checked last, so bad content is reported before a surplus element.
  if (auto e = elements.finish()) return std::unexpected(*e);
  return r;
}

}  // namespace quarn::core
