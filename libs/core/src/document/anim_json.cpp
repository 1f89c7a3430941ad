// Stored form of keyframes and animatable values.

#include <algorithm>
#include <array>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/json/keys.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core {
namespace {

using json::ReadError;

using json::kAnimatableTagNames;
using json::kInterpolationNames;
// The order of these keys is part of the contract: the reader hands back a position in this table,
// and read_keyframe_field takes 0 as the time, 1 as the value and anything else as the
// interpolation.
constexpr auto& kKeyframeKeys = json::KeyframeField::keys;
constexpr std::string_view kAnimatableExpected = "adjacently tagged enum Animatable";

// The value of one keyframe or constant, by type.
void write_value(json::Writer& w, float v) { w.f32(v); }
void write_value(json::Writer& w, const Rect& v) { v.to_json(w); }
void write_value(json::Writer& w, const Transform& v) { v.to_json(w); }
void write_value(json::Writer& w, const EffectValue& v) { v.to_json(w); }

template <class T>
[[nodiscard]] std::expected<T, ReadError> read_value(const json::Value& v) {
  // A float has no from_json_value of its own, so the choice is made at compile time and the other
  // branch is not instantiated for it.
  if constexpr (std::is_same_v<T, float>) {
    return json::read_f32(v);
  } else {
    return T::from_json_value(v);
  }
}

// The tag of the positional form: a name string only.
template <std::size_t N>
[[nodiscard]] std::expected<std::size_t, ReadError> tag_from_json_identifier(
    const json::Value& v, const std::array<std::string_view, N>& names) {
  // This check makes the positional form stricter than the object form, where the tag goes
  // straight to read_unit_enum with whatever type it has.
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  return json::read_unit_enum(v, names);
}

// Shared by the object and array forms of a keyframe, so both accept the same values. An empty
// result means success; on an error the field of k is left as it was.
template <class T>
[[nodiscard]] std::optional<ReadError> read_keyframe_field(std::size_t f, const json::Value& v, Keyframe<T>& k) {
  if (f == 0) {
    auto t = Time::from_json_value(v);
    if (!t) return t.error();
    k.time = *t;
  } else if (f == 1) {
    auto value = read_value<T>(v);
    if (!value) return value.error();
    k.value = std::move(*value);
  } else {
    auto i = interpolation_from_json_value(v);
    if (!i) return i.error();
    k.interpolation = *i;
  }
  return std::nullopt;
}

// The tag is an index into kAnimatableTagNames: 0 reads one bare value, anything else reads an
// array of keyframes. It must agree with to_json, which picks index 1 when is_keyframed() holds
// and 0 otherwise.
template <class T>
[[nodiscard]] std::expected<Animatable<T>, ReadError> read_content(std::size_t tag, const json::Value& content) {
  if (tag == 0) {
    auto value = read_value<T>(content);
    if (!value) return std::unexpected(value.error());
    return Animatable<T>::constant(std::move(*value));
  }
  if (!content.is_array()) return std::unexpected(json::invalid_type(content, "a sequence"));
  typename Animatable<T>::KeyframeList keys;
  // A crafted file may claim any count; room beyond this is found as it is needed.
  keys.reserve(std::min<std::size_t>(content.as_array().size(), 26214));
  // Keys are kept in file order. The first bad item ends the read and drops the keys gathered so
  // far; an empty array passes an empty list on to keyframed().
  for (const json::Value& item : content.as_array()) {
    auto k = Keyframe<T>::from_json_value(item);
    if (!k) return std::unexpected(k.error());
    keys.push_back(std::move(*k));
  }
  return Animatable<T>::keyframed(std::move(keys));
}

}  // namespace

// Uses the enumerator's number as an index, so the enumeration and kInterpolationNames must stay
// in the same order. interpolation_from_json_value relies on the same match in the other
// direction.
std::string_view interpolation_name(Interpolation i) noexcept {
  return kInterpolationNames[static_cast<std::size_t>(i)];
}

std::expected<Interpolation, ReadError> interpolation_from_json_value(const json::Value& v) {
  auto index = json::read_unit_enum(v, kInterpolationNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<Interpolation>(*index);
}

template <class T>
void Keyframe<T>::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("time");
  time.to_json(w);
  w.key("value");
  write_value(w, value);
  w.key("interpolation");
  w.string(interpolation_name(interpolation));
  w.end_object();
}

template <class T>
std::expected<Keyframe<T>, ReadError> Keyframe<T>::from_json_value(const json::Value& v) {
  auto from_object = [](const json::Value& object) -> std::expected<Keyframe<T>, ReadError> {
    json::RecordReader fields(object, kKeyframeKeys);
    Keyframe<T> k;
    while (true) {
      auto f = fields.next();
      if (!f) return std::unexpected(f.error());
      if (*f == json::RecordReader::kEnd) break;
      if (auto e = read_keyframe_field(*f, fields.value(), k)) return std::unexpected(*e);
    }
    // Object keys may come in any order, so absence can be judged only after the loop has consumed
    // the last one.
    if (auto e = fields.require_all()) return std::unexpected(*e);
    return k;
  };
  auto from_array = [](const json::Value& array) -> std::expected<Keyframe<T>, ReadError> {
    json::ArrayReader items(array, "struct Keyframe with 3 elements");
    Keyframe<T> k;
    // The count 3 has to agree with the expectation text above and with the indexes
    // read_keyframe_field knows. An array of two elements fails here with too_short(2).
    for (std::size_t f = 0; f < 3; ++f) {
      const json::Value* item = items.next();
      if (item == nullptr) return std::unexpected(items.too_short(f));
      if (auto e = read_keyframe_field(f, *item, k)) return std::unexpected(*e);
    }
    if (auto e = items.finish()) return std::unexpected(*e);
    return k;
  };
  return json::read_record<Keyframe<T>>(v, "struct Keyframe", from_object, from_array);
}

template <class T>
void Animatable<T>::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("type");
  w.string(kAnimatableTagNames[is_keyframed() ? 1 : 0]);
  w.key("value");
  // A null constant_value() means the value is keyframed, which is what allows keyframes() to be
  // dereferenced in the other branch.
  if (const T* c = constant_value()) {
    write_value(w, *c);
  } else {
    w.begin_array();
    for (const Keyframe<T>& k : *keyframes()) k.to_json(w);
    w.end_array();
  }
  w.end_object();
}

template <class T>
std::expected<Animatable<T>, ReadError> Animatable<T>::from_json_value(const json::Value& v) {
  if (v.is_array()) {
    const auto items = v.as_array();
    // Checking the length first is what makes both reader.next() results below fit to dereference.
    // Elements past the second are left to finish(), so a bad tag or content is reported before a
    // wrong length.
    if (items.size() < 2) return std::unexpected(json::invalid_length(items.size(), kAnimatableExpected, v.position()));
    json::ArrayReader reader(v, kAnimatableExpected);
    auto tag = tag_from_json_identifier(*reader.next(), kAnimatableTagNames);
    if (!tag) return std::unexpected(tag.error());
    auto a = read_content<T>(*tag, *reader.next());
    if (!a) return a;
    if (auto e = reader.finish()) return std::unexpected(*e);
    return a;
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, kAnimatableExpected));
  // A content met before its tag waits until the tag is known.
  std::optional<std::size_t> tag;
  // Points into v rather than copying, and doubles as the mark that "value" has been seen, which
  // the duplicate check uses.
  const json::Value* content = nullptr;
  std::optional<Animatable<T>> result;
  for (const json::Member& m : v.as_object()) {
    if (m.key == "type") {
      if (tag) return std::unexpected(json::duplicate_field("type", m.key_position));
      auto t = json::read_unit_enum(m.value, kAnimatableTagNames);
      if (!t) return std::unexpected(t.error());
      tag = *t;
      // Handles "value" standing before "type": the content was only remembered, and is read now
      // that the tag says how. In the usual order this is skipped and the "value" branch does the
      // reading.
      if (content != nullptr) {
        auto a = read_content<T>(*tag, *content);
        if (!a) return std::unexpected(a.error());
        result = std::move(*a);
      }
    } else if (m.key == "value") {
      if (content != nullptr) return std::unexpected(json::duplicate_field("value", m.key_position));
      content = &m.value;
      if (tag) {
        auto a = read_content<T>(*tag, *content);
        if (!a) return std::unexpected(a.error());
        result = std::move(*a);
      }
    }
  }
  // The tag is checked first, so an empty object is reported as missing "type", not "value". Keys
  // other than these two were passed over in the loop.
  if (!tag) return std::unexpected(json::missing_field("type", v.position()));
  if (!result) return std::unexpected(json::missing_field("value", v.position()));
  return std::move(*result);
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. A new value type needs its two lines below and a write_value overload above.
template struct Keyframe<float>;
template struct Keyframe<Rect>;
template struct Keyframe<Transform>;
template struct Keyframe<EffectValue>;
template class Animatable<float>;
template class Animatable<Rect>;
template class Animatable<Transform>;
template class Animatable<EffectValue>;

}  // namespace quarn::core
