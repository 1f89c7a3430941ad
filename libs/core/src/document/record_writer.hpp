#pragma once
// The writing side of the key tables: a record's object written member by member,
// each key looked up by its field name, so that writer and reader share one list.

#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/json/keys.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core::detail {

template <typename Field>
class RecordWriter {
 public:
  // Opens the object; `end` closes it.
  explicit RecordWriter(json::Writer& w) : w_(w) { w_.begin_object(); }
  void end() { w_.end_object(); }

  // The key of `field`; its value is written next, on the returned writer.
  json::Writer& key(std::size_t field) {
    w_.key(Field::keys[field]);
    return w_;
  }
  void string(std::size_t field, std::string_view s) { key(field).string(s); }
  // The text, or null when absent.
  void optional_string(std::size_t field, const std::optional<std::string>& s) {
    key(field).optional_string(s ? &*s : nullptr);
  }
  void boolean(std::size_t field, bool b) { key(field).boolean(b); }
  void f32(std::size_t field, float x) { key(field).f32(x); }
  void u64(std::size_t field, std::uint64_t n) { key(field).u64(n); }
  // A record with its own writer.
  template <typename T>
  void record(std::size_t field, const T& value) {
    key(field);
    value.to_json(w_);
  }
  template <typename List>
  void list(std::size_t field, const List& items) {
    key(field);
    w_.begin_array();
    for (const auto& item : items) item.to_json(w_);
    w_.end_array();
  }

 private:
  json::Writer& w_;
};

// A member holding a time record.
inline void write_time(json::Writer& w, std::string_view key, Time t) {
  w.key(key);
  t.to_json(w);
}

// A variant with one text field: {"Variant": {"field": text}}.
inline void write_variant_with_text(json::Writer& w, std::string_view variant, std::string_view field,
                                    const std::string& text) {
  w.begin_object();
  w.key(variant);
  w.begin_object();
  w.key(field);
  w.string(text);
  w.end_object();
  w.end_object();
}

}  // namespace quarn::core::detail
