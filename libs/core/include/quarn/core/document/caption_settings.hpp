#pragma once
// Caption settings of a sequence: whether captions are on, how transcript words are
// grouped into pages and how pages look. Named copies (`NamedStyle`) are the caption
// style presets of "caption-styles.json". One writer, and readers for both roads: the
// project file's value tree and the presets file read in file order (where a repeated
// key is refused and errors carry their position). No value is checked: a per_page
// of 0 or a min_page above max_page is held as it stands.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::core {

// Internally tagged by "mode".
struct Grouping {
  struct Words {
    std::uint32_t per_page = 3;
    friend bool operator==(const Words&, const Words&) = default;
  };
  struct Lines {
    std::uint32_t max_lines = 0;
    std::uint32_t max_cols = 0;
    friend bool operator==(const Lines&, const Lines&) = default;
  };

  std::variant<Words, Lines> mode{Words{}};

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Grouping, json::ReadError> from_json_value(const json::Value& v);

  friend bool operator==(const Grouping&, const Grouping&) = default;
};

// How the spoken word of a page is marked; internally tagged by "kind".
struct Emphasis {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct Color {
    Rgba8 color;
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Scale {
    float factor = 1.0f;
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  struct ColorAndScale {
    Rgba8 color{255, 214, 10, 255};
    float factor = 1.15f;
    friend bool operator==(const ColorAndScale&, const ColorAndScale&) = default;
  };

  std::variant<None, Color, Scale, ColorAndScale> kind{ColorAndScale{}};

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Emphasis, json::ReadError> from_json_value(const json::Value& v);

  friend bool operator==(const Emphasis&, const Emphasis&) = default;
};

struct CaptionLayout {
  Grouping grouping;
  Time gap_threshold{3, 5};
  Time min_page{3, 10};
  Time max_page{5, 2};
  bool break_on_punctuation = true;

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<CaptionLayout, json::ReadError> from_json_value(const json::Value& v);
  [[nodiscard]] static std::expected<CaptionLayout, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<CaptionLayout, json::ReadError> from_json_array(const json::Value& array);

  friend bool operator==(const CaptionLayout&, const CaptionLayout&) = default;
};

struct CaptionBackground {
  Rgba8 color;
  float padding_pct = 0.0f;  // of the frame's height

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<CaptionBackground, json::ReadError> from_json_value(const json::Value& v);
  [[nodiscard]] static std::expected<CaptionBackground, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<CaptionBackground, json::ReadError> from_json_array(const json::Value& array);

  friend bool operator==(const CaptionBackground&, const CaptionBackground&) = default;
};

// Fields named `_pct` hold fractions (0.07 is 7 %).
struct CaptionStyle {
  std::optional<std::string> font_path;  // none: the default font
  float font_size_pct = 0.07f;           // of the frame's height
  Rgba8 fill{255, 255, 255, 255};
  float outline_px = 6.0f;
  Rgba8 outline_color{0, 0, 0, 255};
  std::optional<CaptionBackground> background;
  Anchor anchor = Anchor::BottomCenter;
  float y_position_pct = 0.22f;
  float max_width_pct = 0.86f;
  float tracking = 0.0f;  // in multiples of the font size
  Emphasis emphasis;

  // `font_path` and `background` are left out when none.
  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<CaptionStyle, json::ReadError> from_json_value(const json::Value& v);
  [[nodiscard]] static std::expected<CaptionStyle, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<CaptionStyle, json::ReadError> from_json_array(const json::Value& array);

  friend bool operator==(const CaptionStyle&, const CaptionStyle&) = default;
};

struct CaptionSettings {
  bool enabled = false;
  CaptionLayout layout;
  CaptionStyle style;

  // What a new sequence gets: captions off, three words a page, white text with a
  // black outline at the bottom centre, the spoken word in #FFD60A at 1.15 times.
  static CaptionSettings create_default() { return CaptionSettings{}; }
  // The same with captions on: the style editor's reset values and the first
  // built-in preset.
  static CaptionSettings default_enabled() {
    CaptionSettings s;
    s.enabled = true;
    return s;
  }

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<CaptionSettings, json::ReadError> from_json_value(const json::Value& v);
  [[nodiscard]] static std::expected<CaptionSettings, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<CaptionSettings, json::ReadError> from_json_array(const json::Value& array);

  friend bool operator==(const CaptionSettings&, const CaptionSettings&) = default;
};

// A caption style preset.
struct NamedStyle {
  std::string name;
  CaptionSettings settings;

  void to_json(json::Writer& w) const;

  // The whole presets file: a JSON array of presets, read in file order; any error
  // fails the whole list.
  [[nodiscard]] static std::expected<std::vector<NamedStyle>, json::ReadError> list_read_json_array(
      std::string_view text);
  // The presets file's text: the array, pretty-printed.
  static std::string list_to_json(std::span<const NamedStyle> styles);

  friend bool operator==(const NamedStyle&, const NamedStyle&) = default;
};

// One preset: {"name", "settings"} (both required) or [name, settings].
[[nodiscard]] std::expected<NamedStyle, json::ReadError> read_named_style(const json::Value& v);

}  // namespace quarn::core
