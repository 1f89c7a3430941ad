/*
 * Converts caption settings, and lists of named presets built from them, to JSON and back. Writing
 * walks down from the settings through layout and style to the nested records and enumerations.
 * For reading, json::read_record is given an object reader and an array reader per record, and
 * both feed the same field function, which picks the member by its position in a key table.
 * Enumerations are first split into tag and remaining content, then read by variant. The key
 * tables, field functions and variant orders therefore have to change together, and a failed field
 * ends the read with its ReadError.
 */
#include "quarn/core/document/caption_settings.hpp"

#include <array>

#include "json/store.hpp"
#include "quarn/core/document/tagged.hpp"
#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "record_writer.hpp"

namespace quarn::core {
namespace {

using detail::store;
using detail::write_time;
using json::ReadError;
using Fail = std::optional<ReadError>;

// Tag positions equal the alternative indexes of Grouping::mode: to_json looks the name up with
// mode.index(), and from_json_value takes 0 as Words and the other as Lines. Reordering one side
// alone would mislabel stored data.
constexpr std::array<std::string_view, 2> kGroupingTags{"words", "lines"};
constexpr tagged::TaggedEnum kGroupingShape{"Grouping", "mode", kGroupingTags};
constexpr std::array<std::string_view, 1> kWordsKeys{"per_page"};
// Position matters here: the reader puts field 0 in max_lines and the other in max_cols.
constexpr std::array<std::string_view, 2> kLinesKeys{"max_lines", "max_cols"};
constexpr tagged::VariantShape kWordsShape{"Grouping", "Words", kWordsKeys};
constexpr tagged::VariantShape kLinesShape{"Grouping", "Lines", kLinesKeys};

// Same rule as for the grouping tags: the order follows the alternatives of Emphasis::kind, and
// the switch in Emphasis::from_json_value depends on it.
constexpr std::array<std::string_view, 4> kEmphasisTags{"none", "color", "scale", "color_and_scale"};
constexpr tagged::TaggedEnum kEmphasisShape{"Emphasis", "kind", kEmphasisTags};
constexpr std::array<std::string_view, 1> kColorKeys{"color"};
constexpr std::array<std::string_view, 1> kScaleKeys{"factor"};
// The emphasis reader compares the key text instead of the position, so it treats every key other
// than "color" as the factor.
constexpr std::array<std::string_view, 2> kColorAndScaleKeys{"color", "factor"};
constexpr tagged::VariantShape kColorShape{"Emphasis", "Color", kColorKeys};
constexpr tagged::VariantShape kScaleShape{"Emphasis", "Scale", kScaleKeys};
constexpr tagged::VariantShape kColorAndScaleShape{"Emphasis", "ColorAndScale", kColorAndScaleKeys};

// Each position in the record tables below is both the case number in the matching field function
// and the element's place in the array form. Inserting a key in the middle shifts the meaning of
// arrays already stored.
constexpr std::array<std::string_view, 3> kSettingsKeys{"enabled", "layout", "style"};
constexpr std::array<std::string_view, 5> kLayoutKeys{"grouping", "gap_threshold", "min_page", "max_page",
                                                      "break_on_punctuation"};
// kStyleOptional refers to these positions by bit: 0 is font_path, 5 background, 8 max_width_pct
// and 9 tracking. Moving a key means moving its bit as well as its case in read_style_field.
constexpr std::array<std::string_view, 11> kStyleKeys{"font_path",     "font_size_pct", "fill",    "outline_px",
                                                      "outline_color", "background",    "anchor",  "y_position_pct",
                                                      "max_width_pct", "tracking",      "emphasis"};
constexpr std::array<std::string_view, 2> kBackgroundKeys{"color", "padding_pct"};
constexpr std::array<std::string_view, 2> kNamedStyleKeys{"name", "settings"};

// What the preset list reader reads at each nesting level (below the list: a preset,
// its settings, their layout and style, and the records and enumerations inside
// those); everything else is skipped unparsed.
constexpr std::array<std::string_view, 50> kInnerKeys{"grouping",
                                                      "gap_threshold",
                                                      "min_page",
                                                      "max_page",
                                                      "break_on_punctuation",
                                                      "font_path",
                                                      "font_size_pct",
                                                      "fill",
                                                      "outline_px",
                                                      "outline_color",
                                                      "background",
                                                      "anchor",
                                                      "y_position_pct",
                                                      "max_width_pct",
                                                      "tracking",
                                                      "emphasis",
                                                      "mode",
                                                      "per_page",
                                                      "max_lines",
                                                      "max_cols",
                                                      "kind",
                                                      "color",
                                                      "factor",
                                                      "padding_pct",
                                                      "r",
                                                      "g",
                                                      "b",
                                                      "a",
                                                      "words",
                                                      "lines",
                                                      "none",
                                                      "scale",
                                                      "color_and_scale",
                                                      "Words",
                                                      "Lines",
                                                      "None",
                                                      "Color",
                                                      "Scale",
                                                      "ColorAndScale",
                                                      "num",
                                                      "den",
                                                      "TopLeft",
                                                      "TopCenter",
                                                      "TopRight",
                                                      "CenterLeft",
                                                      "Center",
                                                      "CenterRight",
                                                      "BottomLeft",
                                                      "BottomCenter",
                                                      "BottomRight"};
// Indexed by depth: 0 is the list itself, 1 a preset, 2 its settings, 3 the layout and style, 4
// the records inside those and 5 a colour inside a background or emphasis. The three deepest
// levels share one merged table, so a new layout or style key must be added to kInnerKeys too, or
// the preset reader skips it before any field function sees it.
constexpr std::array<json::ReadKeys, 6> kPresetLevels{
    json::ReadKeys{},           json::ReadKeys(kNamedStyleKeys), json::ReadKeys(kSettingsKeys),
    json::ReadKeys(kInnerKeys), json::ReadKeys(kInnerKeys),      json::ReadKeys(kInnerKeys)};

// Style fields that may be absent; the rest are required.
constexpr std::uint64_t kStyleOptional = (1u << 0) | (1u << 5) | (1u << 8) | (1u << 9);

// Reads the object form of a record. The record comes in by value holding its defaults, read_field
// overwrites the members that are present, and an optional key that is absent leaves its default
// standing.
template <typename T, typename ReadField>
[[nodiscard]] std::expected<T, ReadError> read_object(const json::Value& object, std::span<const std::string_view> keys,
                                                      std::uint64_t optional_mask, T record, ReadField&& read_field) {
  json::RecordReader fields(object, keys);
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    if (auto e = read_field(*f, fields.value(), record)) return std::unexpected(*e);
  }
  // Runs after the loop because keys may come in any order. If several required keys are absent,
  // the one earliest in the table is reported, wherever the others would have stood in the file.
  for (std::size_t f = 0; f < keys.size(); ++f) {
    // Bit f of the mask excuses key f. The style mask is 1 + 32 + 256 + 512 = 801: for background,
    // 801 >> 5 is 25, which is odd, so it may be absent; for font_size_pct, 801 >> 1 is 400, which
    // is even, so it is required. A 64-bit mask covers at most 64 keys.
    if (!fields.seen(f) && !((optional_mask >> f) & 1u)) return std::unexpected(fields.missing(f));
  }
  return record;
}

// Positional form: an optional field at the end of a short array keeps its default.
template <typename T, typename ReadField>
[[nodiscard]] std::expected<T, ReadError> read_array(const json::Value& array, std::string_view expectation,
                                                     std::size_t count, std::uint64_t optional_mask, T record,
                                                     ReadField&& read_field) {
  json::ArrayReader items(array, expectation);
  for (std::size_t f = 0; f < count; ++f) {
    const json::Value* item = items.next();
    if (item == nullptr) {
      // Going on instead of stopping lets a later required field still be noticed. A style array
      // of 8 elements passes over fields 8 and 9, then fails with too_short(10), because emphasis
      // is required.
      if ((optional_mask >> f) & 1u) continue;
      return std::unexpected(items.too_short(f));
    }
    if (auto e = read_field(f, *item, record)) return std::unexpected(*e);
  }
  // Asked only once all the expected fields are read, so an error in a field is reported ahead of
  // one about the array as a whole.
  if (auto e = items.finish()) return std::unexpected(*e);
  return record;
}

// The default label takes the last index as well as any higher one. When a key is added, the
// present default needs its own case number, or the new field would be read into style.
Fail read_settings_field(std::size_t f, const json::Value& v, CaptionSettings& s) {
  switch (f) {
    case 0: return store(s.enabled, json::read_bool, v);
    case 1: return store(s.layout, CaptionLayout::from_json_value, v);
    default: return store(s.style, CaptionStyle::from_json_value, v);
  }
}

// Cases follow kLayoutKeys. Each field is stored on its own, without looking at the others,
// because in the object form they may arrive in any order.
Fail read_layout_field(std::size_t f, const json::Value& v, CaptionLayout& l) {
  switch (f) {
    case 0: return store(l.grouping, Grouping::from_json_value, v);
    case 1: return store(l.gap_threshold, Time::from_json_value, v);
    case 2: return store(l.min_page, Time::from_json_value, v);
    case 3: return store(l.max_page, Time::from_json_value, v);
    default: return store(l.break_on_punctuation, json::read_bool, v);
  }
}

Fail read_background_field(std::size_t f, const json::Value& v, CaptionBackground& b) {
  if (f == 0) return store(b.color, Rgba8::from_json_value, v);
  return store(b.padding_pct, json::read_f32, v);
}

// Cases follow kStyleKeys. The function is the same for both forms, so a null or a number is
// treated alike whether it came under a key or at a position.
Fail read_style_field(std::size_t f, const json::Value& v, CaptionStyle& s) {
  switch (f) {
    case 0: return store(s.font_path, json::read_optional_string, v);
    case 1: return store(s.font_size_pct, json::read_f32, v);
    case 2: return store(s.fill, Rgba8::from_json_value, v);
    case 3: return store(s.outline_px, json::read_f32, v);
    case 4: return store(s.outline_color, Rgba8::from_json_value, v);
    case 5:
      // An explicit null means no background. In the array form this is the way to leave it out,
      // since anchor and the fields after it still need their places. The null is caught here so
      // that CaptionBackground's reader is not called for it.
      if (v.is_null()) {
        s.background = std::nullopt;
        return std::nullopt;
      }
      return store(s.background, CaptionBackground::from_json_value, v);
    case 6: return store(s.anchor, anchor_from_json_value, v);
    case 7: return store(s.y_position_pct, json::read_f32, v);
    case 8: return store(s.max_width_pct, json::read_f32, v);
    case 9: return store(s.tracking, json::read_f32, v);
    default: return store(s.emphasis, Emphasis::from_json_value, v);
  }
}

Fail read_named_style_field(std::size_t f, const json::Value& v, NamedStyle& n) {
  if (f == 0) return store(n.name, json::read_string, v);
  return store(n.settings, CaptionSettings::from_json_value, v);
}

// Keeps key and colour together, since the writer needs the key before its value.
void write_rgba(json::Writer& w, std::string_view key, const Rgba8& c) {
  w.key(key);
  c.to_json(w);
}

}  // namespace

// ---- tagged enumerations -------------------------------------------------------

void Grouping::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("mode");
  w.string(kGroupingTags[mode.index()]);
  if (const Words* words = std::get_if<Words>(&mode)) {
    w.key("per_page");
    w.u64(words->per_page);
  } else {
    // The else branch relies on mode having just the two alternatives. With a third one, std::get
    // would throw std::bad_variant_access here.
    const Lines& lines = std::get<Lines>(mode);
    w.key("max_lines");
    w.u64(lines.max_lines);
    w.key("max_cols");
    w.u64(lines.max_cols);
  }
  w.end_object();
}

// split_tag yields the tag's index in kGroupingTags and the rest of the content, which is then
// read against the shape of that variant. Only the chosen variant's keys are given to the reader.
std::expected<Grouping, ReadError> Grouping::from_json_value(const json::Value& v) {
  auto split = tagged::split_tag(v, kGroupingShape);
  if (!split) return std::unexpected(split.error());
  if (split->index == 0) {
    Words words;
    // The field index is ignored because kWordsShape has a single key; a second key would be
    // stored into per_page as well.
    auto e = tagged::read_variant_fields(split->rest, kWordsShape, [&](std::size_t, const json::Value& value) -> Fail {
      return store(words.per_page, json::read_u32, value);
    });
    if (e) return std::unexpected(*e);
    return Grouping{words};
  }
  Lines lines;
  auto e = tagged::read_variant_fields(split->rest, kLinesShape, [&](std::size_t f, const json::Value& value) -> Fail {
    return store(f == 0 ? lines.max_lines : lines.max_cols, json::read_u32, value);
  });
  if (e) return std::unexpected(*e);
  return Grouping{lines};
}

void Emphasis::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("kind");
  w.string(kEmphasisTags[kind.index()]);
  // None has no branch, so it is written as its tag alone: {"kind":"none"}. The alternative is
  // tested by type, while the tag above comes from its index.
  if (const Color* c = std::get_if<Color>(&kind)) {
    write_rgba(w, "color", c->color);
  } else if (const Scale* s = std::get_if<Scale>(&kind)) {
    w.key("factor");
    w.f32(s->factor);
  } else if (const ColorAndScale* cs = std::get_if<ColorAndScale>(&kind)) {
    write_rgba(w, "color", cs->color);
    w.key("factor");
    w.f32(cs->factor);
  }
  w.end_object();
}

std::expected<Emphasis, ReadError> Emphasis::from_json_value(const json::Value& v) {
  auto split = tagged::split_tag(v, kEmphasisShape);
  if (!split) return std::unexpected(split.error());
  // Both are shared by all the variants, and each case below takes just the ones its shape fills.
  Rgba8 color;
  float factor = 0.0f;
  auto read_field = [&](const tagged::VariantShape& shape) {
    return tagged::read_variant_fields(split->rest, shape, [&](std::size_t f, const json::Value& value) -> Fail {
      // The text is compared because a position means different things in different shapes: field
      // 0 is the colour in kColorShape but the factor in kScaleShape.
      if (shape.keys[f] == "color") return store(color, tagged::rgba8_from_buffered, value);
      return store(factor, json::read_f32, value);
    });
  };
  switch (split->index) {
    case 0:
      // This variant has no fields, so the content left after the tag is checked instead of read.
      if (auto e = tagged::expect_unit_variant(split->rest)) return std::unexpected(*e);
      return Emphasis{None{}};
    case 1:
      if (auto e = read_field(kColorShape)) return std::unexpected(*e);
      return Emphasis{Color{color}};
    case 2:
      if (auto e = read_field(kScaleShape)) return std::unexpected(*e);
      return Emphasis{Scale{factor}};
    // Stands for index 3, the last entry of kEmphasisTags. A fifth tag would land here too unless
    // it gets a case of its own.
    default:
      if (auto e = read_field(kColorAndScaleShape)) return std::unexpected(*e);
      return Emphasis{ColorAndScale{color, factor}};
  }
}

// ---- records ---------------------------------------------------------------------

void CaptionLayout::to_json(json::Writer& w) const {
  // Every field is written, which the reader depends on, as it treats none of the layout keys as
  // optional.
  w.begin_object();
  w.key("grouping");
  grouping.to_json(w);
  write_time(w, "gap_threshold", gap_threshold);
  write_time(w, "min_page", min_page);
  write_time(w, "max_page", max_page);
  w.key("break_on_punctuation");
  w.boolean(break_on_punctuation);
  w.end_object();
}

// read_record gets both readers and the type name for its messages. The other records here follow
// the same pattern.
std::expected<CaptionLayout, ReadError> CaptionLayout::from_json_value(const json::Value& v) {
  return json::read_record<CaptionLayout>(v, "struct CaptionLayout", from_json_object, from_json_array);
}
std::expected<CaptionLayout, ReadError> CaptionLayout::from_json_object(const json::Value& object) {
  // The zero mask makes all five keys required, so the defaults in CaptionLayout{} are just a
  // starting point and do not survive a successful read.
  return read_object(object, kLayoutKeys, 0, CaptionLayout{}, read_layout_field);
}
std::expected<CaptionLayout, ReadError> CaptionLayout::from_json_array(const json::Value& array) {
  // The count in the message is plain text and is not derived from kLayoutKeys.size(), so the two
  // must be changed together.
  return read_array(array, "struct CaptionLayout with 5 elements", kLayoutKeys.size(), 0, CaptionLayout{},
                    read_layout_field);
}

void CaptionBackground::to_json(json::Writer& w) const {
  w.begin_object();
  write_rgba(w, "color", color);
  w.key("padding_pct");
  w.f32(padding_pct);
  w.end_object();
}

std::expected<CaptionBackground, ReadError> CaptionBackground::from_json_value(const json::Value& v) {
  return json::read_record<CaptionBackground>(v, "struct CaptionBackground", from_json_object, from_json_array);
}
std::expected<CaptionBackground, ReadError> CaptionBackground::from_json_object(const json::Value& object) {
  // Both keys are required once a background is present. Leaving out the whole background is
  // decided one level up, by the style.
  return read_object(object, kBackgroundKeys, 0, CaptionBackground{}, read_background_field);
}
std::expected<CaptionBackground, ReadError> CaptionBackground::from_json_array(const json::Value& array) {
  return read_array(array, "struct CaptionBackground with 2 elements", kBackgroundKeys.size(), 0, CaptionBackground{},
                    read_background_field);
}

void CaptionStyle::to_json(json::Writer& w) const {
  w.begin_object();
  // An empty font_path or background is left out instead of written as null. Reading then keeps
  // what CaptionStyle{} starts with, so the empty state survives a round trip only while those
  // defaults are empty too.
  if (font_path) {
    w.key("font_path");
    w.string(*font_path);
  }
  w.key("font_size_pct");
  w.f32(font_size_pct);
  write_rgba(w, "fill", fill);
  w.key("outline_px");
  w.f32(outline_px);
  write_rgba(w, "outline_color", outline_color);
  if (background) {
    w.key("background");
    background->to_json(w);
  }
  w.key("anchor");
  anchor_to_json(anchor, w);
  w.key("y_position_pct");
  w.f32(y_position_pct);
  // This field and tracking are always written, although the reader lets both be absent.
  w.key("max_width_pct");
  w.f32(max_width_pct);
  w.key("tracking");
  w.f32(tracking);
  w.key("emphasis");
  emphasis.to_json(w);
  w.end_object();
}

std::expected<CaptionStyle, ReadError> CaptionStyle::from_json_value(const json::Value& v) {
  return json::read_record<CaptionStyle>(v, "struct CaptionStyle", from_json_object, from_json_array);
}
std::expected<CaptionStyle, ReadError> CaptionStyle::from_json_object(const json::Value& object) {
  // Passing kStyleOptional lets four of the eleven keys be absent; each of those keeps its value
  // from CaptionStyle{}.
  return read_object(object, kStyleKeys, kStyleOptional, CaptionStyle{}, read_style_field);
}
std::expected<CaptionStyle, ReadError> CaptionStyle::from_json_array(const json::Value& array) {
  return read_array(array, "struct CaptionStyle with 11 elements", kStyleKeys.size(), kStyleOptional, CaptionStyle{},
                    read_style_field);
}

void CaptionSettings::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("enabled");
  w.boolean(enabled);
  w.key("layout");
  layout.to_json(w);
  w.key("style");
  style.to_json(w);
  w.end_object();
}

std::expected<CaptionSettings, ReadError> CaptionSettings::from_json_value(const json::Value& v) {
  return json::read_record<CaptionSettings>(v, "struct CaptionSettings", from_json_object, from_json_array);
}
std::expected<CaptionSettings, ReadError> CaptionSettings::from_json_object(const json::Value& object) {
  // With a zero mask even a disabled caption must carry its full layout and style to be read.
  return read_object(object, kSettingsKeys, 0, CaptionSettings{}, read_settings_field);
}
std::expected<CaptionSettings, ReadError> CaptionSettings::from_json_array(const json::Value& array) {
  return read_array(array, "struct CaptionSettings with 3 elements", kSettingsKeys.size(), 0, CaptionSettings{},
                    read_settings_field);
}

// ---- presets ---------------------------------------------------------------------

void NamedStyle::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("name");
  w.string(name);
  w.key("settings");
  settings.to_json(w);
  w.end_object();
}

// Takes one preset in either form. The two readers are lambdas here, where the other records use
// static member functions, and both end in read_named_style_field.
std::expected<NamedStyle, ReadError> read_named_style(const json::Value& v) {
  return json::read_record<NamedStyle>(
      v, "struct NamedStyle",
      [](const json::Value& object) {
        return read_object(object, kNamedStyleKeys, 0, NamedStyle{}, read_named_style_field);
      },
      [](const json::Value& array) {
        return read_array(array, "struct NamedStyle with 2 elements", kNamedStyleKeys.size(), 0, NamedStyle{},
                          read_named_style_field);
      });
}

std::expected<std::vector<NamedStyle>, ReadError> NamedStyle::list_read_json_array(std::string_view text) {
  // The key tables are applied while parsing, so read_named_style gets a tree already cut down to
  // the keys known at each depth.
  auto value = json::parse_in_file_order(text, kPresetLevels);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) return std::unexpected(json::invalid_type(*value, "a sequence"));
  std::vector<NamedStyle> styles;
  // The array is already parsed at this point, so its size is a real element count and not a claim
  // made by the text.
  styles.reserve(value->as_array().size());
  for (const json::Value& item : value->as_array()) {
    auto style = read_named_style(item);
    // One bad preset fails the whole list; the presets read before it are not returned.
    if (!style) return std::unexpected(style.error());
    styles.push_back(std::move(*style));
  }
  return styles;
}

// Writes the presets in the order given, and an empty span yields an empty array, which
// list_read_json_array reads back as an empty list.
std::string NamedStyle::list_to_json(std::span<const NamedStyle> styles) {
  json::Writer w;
  w.begin_array();
  for (const NamedStyle& s : styles) s.to_json(w);
  w.end_array();
  // take() is called on an rvalue, so the writer gives up its text here and must not be used
  // afterwards.
  return std::move(w).take();
}

}  // namespace quarn::core
