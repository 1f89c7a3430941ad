/*
 * Converts a JSON tree to positional arrays by walking it beside a table of record shapes.
 * to_array_form lays out one record's fields in table order and hands each value to
 * convert_shaped, which goes back to to_array_form for nested records; the recursion ends at
 * leaves. The input must be the writer's own output, since the tags of animated and effect values
 * are looked up without a check. to_text then turns the result into text for a reader to parse.
 */
#pragma once
// Rewrites the object form of a document record, as the writer makes it, into the
// array form: each record's fields by position in declaration order, nested records,
// animatable values, keyframes and effect values too. A key the writer left out is
// given its default where later fields follow, and dropped at the end.
// Internally tagged records (export settings, grouping, emphasis, transcript edits)
// stay objects.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/value.hpp"
#include "quarn/core/json/write_tree.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core::testing {

// Says how a field's value is rewritten. Leaf is copied untouched, and Map keeps its keys and
// converts only the values. Params is a map whose values are all animated effect values, so it
// needs no record name.
enum class Shape { Leaf, Record, List, Map, Anim, EffectValue, Params };

// The views point at string literals in the table below, so they stay valid for the whole run.
struct FieldShape {
  std::string_view key;
  Shape shape = Shape::Leaf;
  std::string_view record;       // Record, List, Map: the element record; Anim: T ("" for f32)
  std::string_view absent = "";  // JSON of the value a missing key stands for
};

// The order of fields within a record is the array format itself: a field's place in the list is
// its index in the output. Adding or moving one in the middle shifts each field after it. Every
// record name used by a Record, List, Map or Anim field needs an entry of its own, apart from
// EffectValue, which is handled in code.
inline const std::map<std::string_view, std::vector<FieldShape>>& record_shapes() {
  using S = Shape;
  // Built on the first call and shared afterwards, so references to its entries stay valid.
  static const std::map<std::string_view, std::vector<FieldShape>> shapes{
      {"Project",
       {{"schema_version"},
        {"name"},
        {"media_bin", S::Record, "MediaBin"},
        {"sequences", S::List, "Sequence"},
        {"settings", S::Record, "ProjectSettingsRepr"}}},
      {"ProjectSettingsRepr",
       {{"author", S::Leaf, "", "null"},
        {"description", S::Leaf, "", "null"},
        {"export", S::Record, "ExportTarget", "null"}}},
      {"ExportTarget", {{"container"}, {"settings"}}},
      {"MediaBin", {{"items", S::Map, "MediaItem"}}},
      {"MediaItem",
       {{"id"},
        {"file_path"},
        {"absolute_path", S::Leaf, "", "null"},
        {"duration", S::Record, "Time"},
        {"has_video"},
        {"has_audio"},
        {"origin", S::Leaf, "", "\"file\""},
        {"kind", S::Leaf, "", "\"timed\""},
        {"transcript_edits", S::Leaf, "", "[]"}}},
      {"Time", {{"num"}, {"den"}}},
      {"FrameRate", {{"num"}, {"den"}}},
      {"Resolution", {{"width"}, {"height"}}},
      {"SafeAreas", {{"action_safe"}, {"title_safe"}}},
      {"Rect", {{"x"}, {"y"}, {"width"}, {"height"}}},
      {"Transform", {{"position"}, {"scale"}, {"rotation"}, {"opacity"}}},
      {"Rgba8", {{"r"}, {"g"}, {"b"}, {"a"}}},
      {"TimeRange", {{"start", S::Record, "Time"}, {"duration", S::Record, "Time"}}},
      {"Sequence",
       {{"id"},
        {"name"},
        {"target", S::Record, "RenderTarget"},
        {"tracks", S::List, "Track"},
        {"markers", S::List, "Marker"},
        {"overlays", S::List, "TextOverlay", "[]"},
        {"master_effects", S::List, "Effect", "[]"},
        {"captions", S::Record, "CaptionSettings"},
        {"next_id"}}},
      {"RenderTarget",
       {{"resolution", S::Record, "Resolution"},
        {"fps", S::Record, "FrameRate"},
        {"loudness_lufs"},
        {"normalize_loudness"},
        {"safe_areas", S::Record, "SafeAreas"}}},
      {"Track",
       {{"id"},
        {"kind"},
        {"muted"},
        {"solo"},
        {"locked"},
        {"gain"},
        {"clips", S::List, "ClipWire"},
        {"effects", S::List, "Effect", "[]"}}},
      {"Marker", {{"id"}, {"time", S::Record, "Time"}, {"name"}, {"color"}, {"comment", S::Leaf, "", "null"}}},
      {"ClipWire",
       {{"id"},
        {"source_id"},
        {"src_in", S::Record, "Time"},
        {"src_out", S::Record, "Time"},
        {"timeline_start", S::Record, "Time"},
        {"gain", S::Anim, ""},
        {"fade_in", S::Record, "Time"},
        {"fade_out", S::Record, "Time"},
        {"crop", S::Anim, "Rect"},
        {"transform", S::Anim, "Transform"},
        {"effects", S::List, "Effect"},
        {"freeze_frame"},
        {"speed"},
        {"preserve_pitch"},
        {"link_id", S::Leaf, "", "null"},
        {"fill_mode", S::Leaf, "", "null"},
        {"title", S::Record, "Title", "null"},
        {"art", S::Record, "ArtRef", "null"},
        {"still", S::Record, "StillRef", "null"}}},
      {"Title",
       {{"text"},
        {"font_size"},
        {"color", S::Record, "Rgba8"},
        {"outline_px"},
        {"outline_color", S::Record, "Rgba8"},
        {"anchor"},
        {"font_path", S::Leaf, "", "null"},
        {"kind"}}},
      {"ArtRef", {{"id"}, {"anchor"}, {"tint", S::Record, "Rgba8"}}},
      {"StillRef", {{"source_id"}, {"anchor"}}},
      {"TextOverlay",
       {{"id"},
        {"kind"},
        {"text"},
        {"font_size"},
        {"color", S::Record, "Rgba8"},
        {"outline_px"},
        {"outline_color", S::Record, "Rgba8"},
        {"anchor"},
        {"transform", S::Anim, "Transform"},
        {"time_range", S::Record, "TimeRange"},
        {"font_path", S::Leaf, "", "null"},
        {"effects", S::List, "Effect", "[]"}}},
      {"Effect",
       {{"id"}, {"kind"}, {"enabled"}, {"time_range", S::Record, "TimeRange", "null"}, {"params", S::Params}}},
      {"CaptionSettings", {{"enabled"}, {"layout", S::Record, "CaptionLayout"}, {"style", S::Record, "CaptionStyle"}}},
      {"CaptionLayout",
       {{"grouping"},
        {"gap_threshold", S::Record, "Time"},
        {"min_page", S::Record, "Time"},
        {"max_page", S::Record, "Time"},
        {"break_on_punctuation"}}},
      {"CaptionStyle",
       {{"font_path", S::Leaf, "", "null"},
        {"font_size_pct"},
        {"fill", S::Record, "Rgba8"},
        {"outline_px"},
        {"outline_color", S::Record, "Rgba8"},
        {"background", S::Record, "CaptionBackground", "null"},
        {"anchor"},
        {"y_position_pct"},
        {"max_width_pct"},
        {"tracking"},
        {"emphasis"}}},
      {"CaptionBackground", {{"color", S::Record, "Rgba8"}, {"padding_pct"}}},
  };
  return shapes;
}

// Declared ahead because convert_shaped and to_array_form call each other.
json::Value to_array_form(const json::Value& v, std::string_view record);

inline json::Value convert_shaped(const json::Value& v, Shape shape, std::string_view record) {
  // An explicit null stays null whatever the shape, as for a clip without a title. The cases below
  // can then count on a value that is there.
  if (v.is_null()) return v;
  switch (shape) {
    case Shape::Leaf: return v;
    case Shape::Record: return to_array_form(v, record);
    case Shape::List: {
      json::Array out;
      for (const json::Value& e : v.as_array()) out.push_back(to_array_form(e, record));
      return json::Value::array(std::move(out));
    }
    // Keys such as media ids are data, not field names, so the map stays an object and only its
    // values become arrays.
    case Shape::Map: {
      json::Object out;
      for (const json::Member& m : v.as_object()) out.push_back({m.key, to_array_form(m.value, record), {}});
      return json::Value::object(std::move(out));
    }
    // {"kind": k, "value": v} becomes [k, v].
    case Shape::EffectValue: return json::Value::array({*v.find("kind"), *v.find("value")});
    // Parameter names are kept as keys too; each value goes through the Anim case with EffectValue
    // as its element type.
    case Shape::Params: {
      json::Object out;
      for (const json::Member& m : v.as_object())
        out.push_back({m.key, convert_shaped(m.value, Shape::Anim, "EffectValue"), {}});
      return json::Value::object(std::move(out));
    }
    // A constant {"type": "Constant", "value": 0.5} becomes ["Constant", 0.5]. For any other tag
    // the content is read as a list of keyframes.
    case Shape::Anim: {
      auto value_of = [&](const json::Value& x) {
        // EffectValue has no entry in record_shapes, so sending it to to_array_form would make the
        // lookup there throw.
        if (record == "EffectValue") return convert_shaped(x, Shape::EffectValue, "");
        if (record.empty()) return x;
        return to_array_form(x, record);
      };
      const json::Value& tag = *v.find("type");
      const json::Value& content = *v.find("value");
      if (tag.as_string() == "Constant") return json::Value::array({tag, value_of(content)});
      json::Array keys;
      for (const json::Value& k : content.as_array()) {
        // Each keyframe becomes [time, value, interpolation], with the time itself positional:
        // half a second is written as [1, 2].
        keys.push_back(json::Value::array(
            {to_array_form(*k.find("time"), "Time"), value_of(*k.find("value")), *k.find("interpolation")}));
      }
      return json::Value::array({tag, json::Value::array(std::move(keys))});
    }
  }
  // Each Shape above returns by itself; this line only gives the function a result for a value
  // outside the enum.
  return v;
}

// Walks the table rather than the object, so the key order of the input has no effect and a key
// the table doesn't list is not copied.
inline json::Value to_array_form(const json::Value& v, std::string_view record) {
  if (!v.is_object()) return v;
  // Throws std::out_of_range for a record name the table lacks, so a misspelt name fails at once.
  const auto& fields = record_shapes().at(record);
  json::Array out;
  std::size_t filled = 0;  // elements up to the last key present
  for (const FieldShape& f : fields) {
    if (const json::Value* x = v.find(f.key)) {
      out.push_back(convert_shaped(*x, f.shape, f.record));
      // Only a key that is present moves this mark, and a present null counts. Take a MediaItem
      // with "kind" but neither "origin" nor "transcript_edits": "file" fills index 6, kind lands
      // at 7 and the mark is 8, so the ninth element is cut off below.
      filled = out.size();
    } else {
      // The absent text is parsed as JSON and the result used unchecked, so it must be valid JSON;
      // that is why a string default carries its own quotes. With no default given, null holds the
      // place.
      out.push_back(*json::parse_value_tree(f.absent.empty() ? "null" : f.absent));
    }
  }
  // Drops the defaults after the last present key. An object with none of the listed keys gives an
  // empty array.
  out.resize(filled);
  return json::Value::array(std::move(out));
}

// The tree as text; floats as the 32-bit values the document holds.
inline std::string to_text(const json::Value& v, json::Layout layout = json::Layout::Compact) {
  json::Writer w(layout);
  json::write_tree(w, v);
  return std::move(w).take();
}

}  // namespace quarn::core::testing
