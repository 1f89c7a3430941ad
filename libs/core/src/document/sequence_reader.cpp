// Readers of a sequence and what hangs from it (render target, tracks, markers,
// legacy overlays), in object and array form.

#include "effect_list.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/core/json/keys.hpp"
#include "record_fields.hpp"
#include "title_fields.hpp"

namespace quarn::core {

using detail::FieldTable;
using detail::read_effects;
using detail::store;
using json::MarkerField;
using json::ReadError;
using json::RenderTargetField;
using json::ResolutionField;
using json::SafeAreasField;
using json::SequenceField;
using json::TextOverlayField;
using json::TrackField;
using json::Value;

namespace {

// The masks are bit sets: 3 is binary 11, so fields 0 and 1 must both be present, in the object
// and in the array.
constexpr FieldTable kResolution{json::ResolutionField::keys, {}, "struct Resolution with 2 elements", 3, 3};
constexpr FieldTable kSafeAreas{json::SafeAreasField::keys, {}, "struct SafeAreas with 2 elements", 3, 3};
// `normalize_loudness` is the one field that may be absent; its value then comes from
// `render_target_defaults`.
constexpr FieldTable kRenderTarget{
    json::RenderTargetField::keys,
    {},
    "struct RenderTarget with 5 elements",
    detail::required_except<json::RenderTargetField>({json::RenderTargetField::normalize_loudness}),
    detail::required_except<json::RenderTargetField>({json::RenderTargetField::normalize_loudness})};
// A track without `effects` keeps the ones of the `Track{}` that its read starts from.
constexpr FieldTable kTrack{json::TrackField::keys,
                            {},
                            "struct Track with 8 elements",
                            detail::required_except<json::TrackField>({json::TrackField::effects}),
                            detail::required_except<json::TrackField>({json::TrackField::effects})};
// `comment` may be left out of an object only; an array holds all five.
constexpr FieldTable kMarker{json::MarkerField::keys,
                             {},
                             "struct Marker with 5 elements",
                             detail::required_except<json::MarkerField>({json::MarkerField::comment}),
                             detail::all_fields(json::MarkerField::other)};
// `font_path` likewise.
constexpr FieldTable kTextOverlay{
    json::TextOverlayField::keys,
    {},
    "struct TextOverlay with 12 elements",
    detail::required_except<json::TextOverlayField>(
        {json::TextOverlayField::kind, json::TextOverlayField::font_path, json::TextOverlayField::effects}),
    detail::required_except<json::TextOverlayField>({json::TextOverlayField::kind, json::TextOverlayField::effects})};
// The four fields that may be absent take their values from `sequence_defaults`; a field added to
// the exceptions here needs a fitting value there.
constexpr FieldTable kSequence{
    json::SequenceField::keys,
    {},
    "struct Sequence with 9 elements",
    detail::required_except<json::SequenceField>({json::SequenceField::overlays, json::SequenceField::master_effects,
                                                  json::SequenceField::captions, json::SequenceField::next_id}),
    detail::required_except<json::SequenceField>({json::SequenceField::overlays, json::SequenceField::master_effects,
                                                  json::SequenceField::captions, json::SequenceField::next_id})};

// The returned function holds a reference to the record being filled, so it must not outlive it.
// `read_record` keeps to this: it makes the function from its own copy of the start value, uses it
// up and then returns that copy. The other reader makers below work the same way.
auto resolution_reader(Resolution& r) {
  return [&r](std::size_t field, const Value& v) {
    return store(field == ResolutionField::width ? r.width : r.height, json::read_u32, v);
  };
}

auto safe_areas_reader(SafeAreas& s) {
  return [&s](std::size_t field, const Value& v) {
    return store(field == SafeAreasField::action_safe ? s.action_safe : s.title_safe, json::read_f32, v);
  };
}

// The last case stands for `safe_areas`, the one field not named above it. A field added to the
// key table needs its own case, or its value would be read as safe areas. The same holds for each
// switch below that ends in a default.
auto render_target_reader(RenderTarget& t) {
  return [&t](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case RenderTargetField::resolution: return store(t.resolution, Resolution::from_json_value, v);
      case RenderTargetField::fps: return store(t.fps, FrameRate::from_json_value, v);
      case RenderTargetField::loudness_lufs: return store(t.loudness_lufs, json::read_f32, v);
      case RenderTargetField::normalize_loudness: return store(t.normalize_loudness, json::read_bool, v);
      default: return store(t.safe_areas, SafeAreas::from_json_value, v);
    }
  };
}

// Sets the value for an absent key outright, so that it does not depend on what a newly made
// target holds.
RenderTarget render_target_defaults() {
  RenderTarget t;
  t.normalize_loudness = false;
  return t;
}

// Each stored clip becomes the clip in memory as it is read.
[[nodiscard]] std::expected<CowVec<Clip>, ReadError> read_clips(const Value& v) {
  // The whole list is read in its stored form before the first clip is converted, so one bad clip
  // refuses the list and no partly filled track comes of it.
  auto wires = detail::read_list<ClipWire>(v, ClipWire::from_json_value);
  if (!wires) return std::unexpected(std::move(wires.error()));
  std::vector<Clip> clips;
  clips.reserve(wires->size());
  // Each stored clip is moved from, so `wires` must not be used after this loop.
  for (ClipWire& w : *wires) clips.push_back(Clip::from_wire(std::move(w)));
  return CowVec<Clip>(std::move(clips));
}

auto track_reader(Track& t) {
  return [&t](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case TrackField::id: return store(t.id, json::read_string, v);
      case TrackField::kind: return store(t.kind, track_kind_from_json_value, v);
      case TrackField::muted: return store(t.muted, json::read_bool, v);
      case TrackField::solo: return store(t.solo, json::read_bool, v);
      case TrackField::locked: return store(t.locked, json::read_bool, v);
      case TrackField::gain: return store(t.gain, json::read_f32, v);
      case TrackField::clips: return store(t.clips, read_clips, v);
      default: return store(t.effects, read_effects, v);
    }
  };
}

auto marker_reader(Marker& m) {
  return [&m](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case MarkerField::id: return store(m.id, json::read_string, v);
      case MarkerField::time: return store(m.time, Time::from_json_value, v);
      case MarkerField::name: return store(m.name, json::read_string, v);
      case MarkerField::color: return store(m.color, json::read_string, v);
      // `comment` goes through the optional reader because the writer puts null for a marker
      // without one.
      default: return store(m.comment, json::read_optional_string, v);
    }
  };
}

auto text_overlay_reader(TextOverlay& o) {
  return [&o](std::size_t field, const Value& v) -> std::optional<ReadError> {
    // The result has two layers. The outer one says whether the field belongs to the title, the
    // inner one whether reading it failed. A good `text` gives a set outer and an empty inner
    // value, and must return here as a success; testing the inner value alone would let it fall
    // through to the switch and be read again as `effects`.
    if (auto shared = detail::read_title_field<TextOverlayField>(o, field, v)) return *shared;
    switch (field) {
      case TextOverlayField::id: return store(o.id, json::read_string, v);
      case TextOverlayField::transform: return store(o.transform, Animatable<Transform>::from_json_value, v);
      case TextOverlayField::time_range: return store(o.time_range, TimeRange::from_json_value, v);
      default: return store(o.effects, read_effects, v);
    }
  };
}

auto sequence_reader(Sequence& s) {
  return [&s](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case SequenceField::id: return store(s.id, json::read_string, v);
      case SequenceField::name: return store(s.name, json::read_string, v);
      case SequenceField::target: return store(s.target, RenderTarget::from_json_value, v);
      case SequenceField::tracks:
        // `store` is given a reader of one value, while `read_list` also needs the reader of its
        // elements, so the lambda binds the two together.
        return store(
            s.tracks, [](const Value& x) { return detail::read_list<Track>(x, Track::from_json_value); }, v);
      case SequenceField::markers:
        return store(
            s.markers, [](const Value& x) { return detail::read_list<Marker>(x, Marker::from_json_value); }, v);
      case SequenceField::overlays:
        return store(
            s.overlays, [](const Value& x) { return detail::read_list<TextOverlay>(x, TextOverlay::from_json_value); },
            v);
      case SequenceField::master_effects: return store(s.master_effects, read_effects, v);
      case SequenceField::captions: return store(s.captions, CaptionSettings::from_json_value, v);
      // The counter is taken as stored and is not compared with the ids in the tracks; that is the
      // work of `reseed_next_id`, which this reader does not call.
      default: return store(s.next_id, json::read_u64, v);
    }
  };
}

// A stored sequence without `master_effects` has an empty chain, not the limiter of
// a new one.
Sequence sequence_defaults() {
  Sequence s;
  // `target` is required in both forms, so a successful read replaces this value.
  s.target = render_target_defaults();
  s.captions = CaptionSettings::create_default();
  // With 0 the first id made would carry the number 1, as in "t1", which a stored track may
  // already have. `reseed_next_id` has to run before new ids are made to rule that out.
  s.next_id = 0;
  return s;
}

}  // namespace

// The position of the name in `kTrackKindNames` becomes the enum value, so the table and
// `TrackKind` must keep the same order. `Track::to_json` uses the table the other way round.
std::expected<TrackKind, ReadError> track_kind_from_json_value(const Value& v) {
  auto index = json::read_unit_enum(v, json::kTrackKindNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<TrackKind>(*index);
}

// Both fields are required, so nothing of the empty start value is left after a successful read.
std::expected<Resolution, ReadError> Resolution::from_json_value(const Value& v) {
  return detail::read_record(v, "struct Resolution", kResolution, Resolution{}, resolution_reader);
}
std::expected<SafeAreas, ReadError> SafeAreas::from_json_value(const Value& v) {
  return detail::read_record(v, "struct SafeAreas", kSafeAreas, SafeAreas{}, safe_areas_reader);
}
// Starts from the defaults of the file and not from `RenderTarget{}`, which matters when
// `normalize_loudness` is absent.
std::expected<RenderTarget, ReadError> RenderTarget::from_json_value(const Value& v) {
  return detail::read_record(v, "struct RenderTarget", kRenderTarget, render_target_defaults(), render_target_reader);
}
std::expected<Track, ReadError> Track::from_json_value(const Value& v) {
  return detail::read_record(v, "struct Track", kTrack, Track{}, track_reader);
}
std::expected<Marker, ReadError> Marker::from_json_value(const Value& v) {
  return detail::read_record(v, "struct Marker", kMarker, Marker{}, marker_reader);
}
// An object may lack `kind`, `font_path` and `effects`, which then stay as in `TextOverlay{}`. An
// array may stop short of `kind` or `effects`, but is refused if it ends before `font_path`.
std::expected<TextOverlay, ReadError> TextOverlay::from_json_value(const Value& v) {
  return detail::read_record(v, "struct TextOverlay", kTextOverlay, TextOverlay{}, text_overlay_reader);
}
// Reads the tree from the top: the field function calls the readers of the target, tracks, markers
// and overlays, and these call the readers of their own parts. The first field that fails ends the
// read, and no partly filled sequence is returned.
std::expected<Sequence, ReadError> Sequence::from_json_value(const Value& v) {
  return detail::read_record(v, "struct Sequence", kSequence, sequence_defaults(), sequence_reader);
}

}  // namespace quarn::core
