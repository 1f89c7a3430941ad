// JSON forms of the time records. A zero denominator or frame count read from a file
// is refused here: the arithmetic treats it as a programming error, and a file must
// never be able to reach that.

#include "quarn/core/value/time.hpp"

#include <optional>
#include <span>
#include <string_view>

#include "json/store.hpp"
#include "quarn/core/json/keys.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core {

using detail::store;
using json::ReadError;
using json::Value;

namespace {

// Key order matters: a key's index here is the i given to the part readers, so num has to come
// first and den second.
constexpr auto& kNumDenKeys = json::NumDenField::keys;
constexpr auto& kTimeRangeKeys = json::TimeRangeField::keys;
constexpr std::string_view kNonZero = "a non-zero u32";

// Passes a read error on unchanged and turns a 0 into an error that names kNonZero as the
// expectation, so a den of 0 is refused.
[[nodiscard]] std::expected<std::uint32_t, ReadError> read_non_zero_u32(const Value& v) {
  auto n = json::read_u32(v);
  if (n && *n == 0) return std::unexpected(json::invalid_value(v, kNonZero));
  return n;
}

// Each time record is two required fields; `read_part(record, i, value)` reads field i.
template <typename T, typename ReadPart>
[[nodiscard]] std::expected<T, ReadError> read_pair_object(const Value& object, std::span<const std::string_view> keys,
                                                           ReadPart read_part) {
  // Fields may come in any order, because next gives the index of the key in keys and not its
  // place in the text.
  json::RecordReader fields(object, keys);
  T record;
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    if (auto e = read_part(record, *f, fields.value())) return std::unexpected(std::move(*e));
  }
  // Without this check, {"num": 1} would be accepted with a den that was never read.
  if (auto e = fields.require_all()) return std::unexpected(*e);
  return record;
}

// Takes the values by position and accepts exactly two. too_short(i) gets the number of elements
// already read, so [1] fails with i = 1; finish refuses a third element, as in [1, 2, 3].
template <typename T, typename ReadPart>
[[nodiscard]] std::expected<T, ReadError> read_pair_array(const Value& array, std::string_view length_text,
                                                          ReadPart read_part) {
  json::ArrayReader elements(array, length_text);
  T record;
  for (std::size_t i = 0; i < 2; ++i) {
    const Value* e = elements.next();
    if (!e) return std::unexpected(elements.too_short(i));
    if (auto err = read_part(record, i, *e)) return std::unexpected(std::move(*err));
  }
  if (auto err = elements.finish()) return std::unexpected(*err);
  return record;
}

// num is read as i64 and may be negative or 0; den is unsigned and must not be 0.
[[nodiscard]] std::optional<ReadError> read_time_part(Time& t, std::size_t i, const Value& v) {
  return i == 0 ? store(t.num, json::read_i64, v) : store(t.den, read_non_zero_u32, v);
}

// Both halves go through the full Time reader, so each may be an object or an array: [[0, 1],
// {"num": 5, "den": 2}] gives start 0/1 and duration 5/2.
[[nodiscard]] std::optional<ReadError> read_range_part(TimeRange& r, std::size_t i, const Value& v) {
  return store(i == 0 ? r.start : r.duration, Time::from_json_value, v);
}

// A zero num is refused as well as a zero den, unlike in Time.
[[nodiscard]] std::optional<ReadError> read_rate_part(FrameRate& r, std::size_t i, const Value& v) {
  return store(i == 0 ? r.num : r.den, read_non_zero_u32, v);
}

}  // namespace

// Writes the fields as stored, without reducing: 2/4 stays 2/4. The keys must match kNumDenKeys
// for the result to be read back.
void Time::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("num");
  w.i64(num);
  w.key("den");
  w.u64(den);
  w.end_object();
}

// Picks the reader by the JSON form, object or array; the text names what was expected when the
// value is neither.
std::expected<Time, ReadError> Time::from_json_value(const Value& value) {
  return json::read_record<Time>(value, "struct Time", from_json_object, from_json_array);
}

std::expected<Time, ReadError> Time::from_json_object(const Value& object) {
  return read_pair_object<Time>(object, kNumDenKeys, read_time_part);
}

std::expected<Time, ReadError> Time::from_json_array(const Value& array) {
  return read_pair_array<Time>(array, "struct Time with 2 elements", read_time_part);
}

void TimeRange::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("start");
  start.to_json(w);
  w.key("duration");
  duration.to_json(w);
  w.end_object();
}

std::expected<TimeRange, ReadError> TimeRange::from_json_value(const Value& value) {
  return json::read_record<TimeRange>(value, "struct TimeRange", from_json_object, from_json_array);
}

std::expected<TimeRange, ReadError> TimeRange::from_json_object(const Value& object) {
  return read_pair_object<TimeRange>(object, kTimeRangeKeys, read_range_part);
}

std::expected<TimeRange, ReadError> TimeRange::from_json_array(const Value& array) {
  return read_pair_array<TimeRange>(array, "struct TimeRange with 2 elements", read_range_part);
}

void FrameRate::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("num");
  w.u64(num);
  w.key("den");
  w.u64(den);
  w.end_object();
}

std::expected<FrameRate, ReadError> FrameRate::from_json_value(const Value& value) {
  return json::read_record<FrameRate>(value, "struct FrameRate", from_json_object, from_json_array);
}

std::expected<FrameRate, ReadError> FrameRate::from_json_object(const Value& object) {
  return read_pair_object<FrameRate>(object, kNumDenKeys, read_rate_part);
}

// For example, [30000, 1001] gives num 30000 and den 1001, while [0, 1] is refused at its first
// element.
std::expected<FrameRate, ReadError> FrameRate::from_json_array(const Value& array) {
  return read_pair_array<FrameRate>(array, "struct FrameRate with 2 elements", read_rate_part);
}

}  // namespace quarn::core
