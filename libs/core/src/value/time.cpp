// JSON forms of the time records. A zero denominator or frame count read from a file
// is refused here: the arithmetic treats it as a programming error, and a file must
// never be able to reach that.

#include "quarn/core/value/time.hpp"

#include "quarn/core/json/keys.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core {

using json::ReadError;
using json::Value;

namespace {

constexpr auto& kNumDenKeys = json::NumDenField::keys;
constexpr auto& kTimeRangeKeys = json::TimeRangeField::keys;
constexpr std::string_view kNonZero = "a non-zero u32";

std::expected<std::uint32_t, ReadError> read_non_zero_u32(const Value& v) {
  auto n = json::read_u32(v);
  if (n && *n == 0) return std::unexpected(json::invalid_value(v, kNonZero));
  return n;
}

}  // namespace

void Time::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("num");
  w.i64(num);
  w.key("den");
  w.u64(den);
  w.end_object();
}

std::expected<Time, ReadError> Time::from_json_value(const Value& value) {
  return json::read_record<Time>(value, "struct Time", from_json_object, from_json_array);
}

std::expected<Time, ReadError> Time::from_json_object(const Value& object) {
  json::RecordReader fields(object, kNumDenKeys);
  Time t;
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    if (*f == 0) {
      auto n = json::read_i64(fields.value());
      if (!n) return std::unexpected(n.error());
      t.num = *n;
    } else {
      auto d = read_non_zero_u32(fields.value());
      if (!d) return std::unexpected(d.error());
      t.den = *d;
    }
  }
  if (auto e = fields.require_all()) return std::unexpected(*e);
  return t;
}

std::expected<Time, ReadError> Time::from_json_array(const Value& array) {
  json::ArrayReader elements(array, "struct Time with 2 elements");
  Time t;
  const Value* e = elements.next();
  if (!e) return std::unexpected(elements.too_short(0));
  auto n = json::read_i64(*e);
  if (!n) return std::unexpected(n.error());
  t.num = *n;
  e = elements.next();
  if (!e) return std::unexpected(elements.too_short(1));
  auto d = read_non_zero_u32(*e);
  if (!d) return std::unexpected(d.error());
  t.den = *d;
  if (auto err = elements.finish()) return std::unexpected(*err);
  return t;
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
  json::RecordReader fields(object, kTimeRangeKeys);
  TimeRange r;
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    auto t = Time::from_json_value(fields.value());
    if (!t) return std::unexpected(t.error());
    (*f == 0 ? r.start : r.duration) = *t;
  }
  if (auto e = fields.require_all()) return std::unexpected(*e);
  return r;
}

std::expected<TimeRange, ReadError> TimeRange::from_json_array(const Value& array) {
  json::ArrayReader elements(array, "struct TimeRange with 2 elements");
  Time parts[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const Value* e = elements.next();
    if (!e) return std::unexpected(elements.too_short(i));
    auto t = Time::from_json_value(*e);
    if (!t) return std::unexpected(t.error());
    parts[i] = *t;
  }
  if (auto err = elements.finish()) return std::unexpected(*err);
  return TimeRange{parts[0], parts[1]};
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
  json::RecordReader fields(object, kNumDenKeys);
  std::uint32_t parts[2] = {0, 1};
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    auto n = read_non_zero_u32(fields.value());
    if (!n) return std::unexpected(n.error());
    parts[*f] = *n;
  }
  if (auto e = fields.require_all()) return std::unexpected(*e);
  return FrameRate{parts[0], parts[1]};
}

std::expected<FrameRate, ReadError> FrameRate::from_json_array(const Value& array) {
  json::ArrayReader elements(array, "struct FrameRate with 2 elements");
  std::uint32_t parts[2] = {0, 1};
  for (std::size_t i = 0; i < 2; ++i) {
    const Value* e = elements.next();
    if (!e) return std::unexpected(elements.too_short(i));
    auto n = read_non_zero_u32(*e);
    if (!n) return std::unexpected(n.error());
    parts[i] = *n;
  }
  if (auto err = elements.finish()) return std::unexpected(*err);
  return FrameRate{parts[0], parts[1]};
}

}  // namespace quarn::core
