#pragma once
// The small value records the document is built from: a layer's placement
// (`Transform`), a crop rectangle (`Rect`), a colour (`Rgba8`), one of nine
// placements (`Anchor`) and the value of one effect parameter (`EffectValue`).
// Keys in files follow the field order given here.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace quarn::core {

namespace json {
class Value;
class Writer;
struct ReadError;
}  // namespace json

struct Transform {
  std::array<float, 2> position{0.0f, 0.0f};
  std::array<float, 2> scale{1.0f, 1.0f};
  float rotation = 0.0f;  // degrees
  float opacity = 1.0f;

  // The scale a user can give a layer on each axis, by any of its controls.
  static constexpr float kMinScale = 0.05f;
  static constexpr float kMaxScale = 5.0f;

  // The default value is the identity.
  static constexpr Transform identity() noexcept { return Transform{}; }

  friend bool operator==(const Transform&, const Transform&) = default;

  void to_json(json::Writer& writer) const;
  [[nodiscard]] static std::expected<Transform, json::ReadError> from_json_value(const json::Value& value);
  [[nodiscard]] static std::expected<Transform, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<Transform, json::ReadError> from_json_array(const json::Value& array);
};

// As a crop, in fractions of the source frame; the default is the full frame.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 1.0f;
  float height = 1.0f;

  friend bool operator==(const Rect&, const Rect&) = default;

  void to_json(json::Writer& writer) const;
  [[nodiscard]] static std::expected<Rect, json::ReadError> from_json_value(const json::Value& value);
  [[nodiscard]] static std::expected<Rect, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<Rect, json::ReadError> from_json_array(const json::Value& array);
};

struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba8&, const Rgba8&) = default;

  void to_json(json::Writer& writer) const;
  [[nodiscard]] static std::expected<Rgba8, json::ReadError> from_json_value(const json::Value& value);
  [[nodiscard]] static std::expected<Rgba8, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<Rgba8, json::ReadError> from_json_array(const json::Value& array);
};

enum class Anchor : std::uint8_t {
  TopLeft,
  TopCenter,
  TopRight,
  CenterLeft,
  Center,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};

// "TopLeft" .. "BottomRight".
std::string_view anchor_name(Anchor anchor) noexcept;
// Written as its name string.
void anchor_to_json(Anchor anchor, json::Writer& writer);
// A name string, or a one-key object of a name and null.
[[nodiscard]] std::expected<Anchor, json::ReadError> anchor_from_json_value(const json::Value& value);

// One effect parameter's value. The alternatives stand in the order of `Kind`.
struct EffectValue {
  enum class Kind : std::uint8_t { Float, Int, Bool, String, Color, Vec2 };
  using Data = std::variant<float, std::int64_t, bool, std::string, std::array<float, 4>, std::array<float, 2>>;

  Data data{0.0f};

  static EffectValue make_float(float x) { return EffectValue{Data(std::in_place_index<0>, x)}; }
  static EffectValue make_int(std::int64_t n) { return EffectValue{Data(std::in_place_index<1>, n)}; }
  static EffectValue make_bool(bool b) { return EffectValue{Data(std::in_place_index<2>, b)}; }
  static EffectValue make_string(std::string s) { return EffectValue{Data(std::in_place_index<3>, std::move(s))}; }
  static EffectValue make_color(std::array<float, 4> c) { return EffectValue{Data(std::in_place_index<4>, c)}; }
  static EffectValue make_vec2(std::array<float, 2> v) { return EffectValue{Data(std::in_place_index<5>, v)}; }

  Kind kind() const noexcept { return static_cast<Kind>(data.index()); }

  // Between two keyframes: Float, Color and Vec2 blend per component as
  // a + (b - a) × t in 32-bit floats when both sides are of that kind; every other
  // pair holds a.
  static EffectValue lerp(const EffectValue& a, const EffectValue& b, float t);

  friend bool operator==(const EffectValue&, const EffectValue&) = default;

  // {"kind": name, "value": content}.
  void to_json(json::Writer& writer) const;
  // Adjacently tagged: the object with "kind" and "value" in either order, or the
  // array [kind, content].
  [[nodiscard]] static std::expected<EffectValue, json::ReadError> from_json_value(const json::Value& value);
  [[nodiscard]] static std::expected<EffectValue, json::ReadError> from_whole_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<EffectValue, json::ReadError> from_json_array(const json::Value& array);
  // The content of a variant whose kind is known.
  [[nodiscard]] static std::expected<EffectValue, json::ReadError> content_from_json(Kind kind,
                                                                                     const json::Value& content);
};

}  // namespace quarn::core
