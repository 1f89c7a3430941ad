// Fuzz target of the JSON reader: arbitrary bytes through both reader roads, the
// record readers on every value, and the writer back to text. Besides crashes and
// sanitizer reports it traps on broken invariants:
// - the two roads agree on whether the text is valid and on the error;
// - text we accept is valid JSON for an independent parser;
// - what the writer makes of an accepted tree reads back to the same tree;
// - a record read from the text never holds what the time arithmetic refuses;
// - the project document reader, in object and array form, takes any tree without
//   crashing, and what it reads can be timed and written.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quarn/core/document/project.hpp"
#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/write_tree.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"

namespace {

using namespace quarn::core;
using json::Kind;
using json::Value;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

float finite_f32(const Value& v) {
  const float f = *json::read_f32(v);
  if (std::isinf(f)) return std::copysign(std::numeric_limits<float>::max(), f);
  return f;
}

// The same tree, floats compared as the 32-bit values the writer emits.
bool same_tree(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Float: {
      const float x = finite_f32(a);
      const float y = finite_f32(b);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Kind::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_tree(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].key != y[i].key || !same_tree(x[i].value, y[i].value)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

void read_records(const Value& v) {
  if (auto t = Time::from_json_value(v)) {
    check(t->den != 0);
    (void)(*t + *t);
    (void)(*t - Time{1, 3});
    (void)t->to_samples_floor(kMixSampleRate);
    (void)t->as_millis();
    (void)(*t < Time::ZERO);
  }
  if (auto r = TimeRange::from_json_value(v)) {
    (void)r->end();
    (void)r->contains(Time::ZERO);
  }
  if (auto f = FrameRate::from_json_value(v)) {
    check(f->num != 0 && f->den != 0);
    (void)f->frame_time(std::numeric_limits<std::int64_t>::max());
    (void)f->frame_time(-7);
  }
  (void)Transform::from_json_value(v);
  (void)Rect::from_json_value(v);
  (void)Rgba8::from_json_value(v);
  (void)anchor_from_json_value(v);
  if (auto e = EffectValue::from_json_value(v)) (void)EffectValue::lerp(*e, *e, 0.5f);
  (void)json::describe(v);
  (void)MediaItem::from_json_value(v);
  (void)Track::from_json_value(v);
  (void)Sequence::from_json_value(v);
  (void)RenderTarget::from_json_value(v);
  (void)Marker::from_json_value(v);
  (void)TextOverlay::from_json_value(v);
  (void)Title::from_json_value(v);
  (void)ArtRef::from_json_value(v);
  (void)StillRef::from_json_value(v);
  (void)ProjectSettings::from_json_value(v);
  if (auto c = ClipWire::from_json_value(v)) {
    const Clip clip = Clip::from_wire(std::move(*c));
    (void)clip.timeline_end();
    (void)clip.timeline_sample_count(kMixSampleRate);
  }
}

// The whole document: every clip timed, every value evaluated, and the document
// written again.
void read_project(const Value& v) {
  auto p = Project::from_json_value(v);
  if (!p) return;
  for (const Sequence& s : p->sequences) {
    for (const Track& t : s.tracks) {
      for (const Clip& c : t.clips) {
        check(c.timeline_start.den != 0 && c.fade_in.den != 0 && c.fade_out.den != 0);
        (void)c.timeline_end();
        (void)c.local_time(Time{1, 2});
        (void)c.gain.value_at(Time::ZERO);
        (void)c.crop.value_at(Time{1, 3});
        (void)c.transform.value_at(Time{7, 2});
      }
    }
  }
  (void)p->to_json();
}

// Every record reader on every value, the first few thousand of a large tree.
void read_all(const Value& v, std::size_t& budget) {
  if (budget == 0) return;
  --budget;
  read_records(v);
  if (v.is_array()) {
    for (const Value& e : v.as_array()) read_all(e, budget);
  } else if (v.is_object()) {
    for (const json::Member& m : v.as_object()) read_all(m.value, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse_value_tree(text);
  auto in_order = json::parse_in_file_order(text);
  check(tree.has_value() == in_order.has_value());
  if (!tree) {
    check(tree.error() == in_order.error());
    check(tree.error().position.known());
    return 0;
  }
  check(nlohmann::json::accept(text));

  read_project(*tree);
  read_project(*in_order);

  std::size_t budget = 4000;
  read_all(*tree, budget);
  budget = 4000;
  read_all(*in_order, budget);

  for (const json::Layout layout : {json::Layout::Pretty, json::Layout::Compact}) {
    json::Writer w(layout);
    json::write_tree(w, *in_order);
    auto back = json::parse_in_file_order(w.text());
    check(back.has_value());
    check(same_tree(*in_order, *back));
  }
  return 0;
}
