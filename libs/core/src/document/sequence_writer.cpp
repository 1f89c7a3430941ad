// Writers of a sequence and what hangs from it (render target, tracks, markers,
// legacy overlays).

#include "quarn/core/document/sequence.hpp"
#include "record_writer.hpp"
#include "title_fields.hpp"

namespace quarn::core {

void Resolution::to_json(json::Writer& w) const {
  using F = json::ResolutionField;
  // The object is open from here on and no destructor closes it, so each writer must finish with
  // `end`. Members go out at once, so the order of the calls is their order in the file.
  detail::RecordWriter<F> out(w);
  out.u64(F::width, width);
  out.u64(F::height, height);
  out.end();
}

void SafeAreas::to_json(json::Writer& w) const {
  using F = json::SafeAreasField;
  detail::RecordWriter<F> out(w);
  out.f32(F::action_safe, action_safe);
  out.f32(F::title_safe, title_safe);
  out.end();
}

void RenderTarget::to_json(json::Writer& w) const {
  using F = json::RenderTargetField;
  detail::RecordWriter<F> out(w);
  out.record(F::resolution, resolution);
  out.record(F::fps, fps);
  out.f32(F::loudness_lufs, loudness_lufs);
  // Written even when false, although the reader would take an absent key as false.
  out.boolean(F::normalize_loudness, normalize_loudness);
  out.record(F::safe_areas, safe_areas);
  out.end();
}

void Track::to_json(json::Writer& w) const {
  using F = json::TrackField;
  detail::RecordWriter<F> out(w);
  out.string(F::id, id);
  // The enum value is the index into the name table, so a new kind needs its name at the same
  // position.
  out.string(F::kind, json::kTrackKindNames[static_cast<std::size_t>(kind)]);
  out.boolean(F::muted, muted);
  out.boolean(F::solo, solo);
  out.boolean(F::locked, locked);
  out.f32(F::gain, gain);
  out.key(F::clips).begin_array();
  // Clips are stored through `ClipWire`, so `list`, which calls `to_json` on the items themselves,
  // does not fit here.
  for (const Clip& clip : clips) ClipWire::from_clip(clip).to_json(w);
  w.end_array();
  out.list(F::effects, effects);
  out.end();
}

void Marker::to_json(json::Writer& w) const {
  using F = json::MarkerField;
  detail::RecordWriter<F> out(w);
  out.string(F::id, id);
  out.record(F::time, time);
  out.string(F::name, name);
  out.string(F::color, color);
  out.optional_string(F::comment, comment);
  out.end();
}

void TextOverlay::to_json(json::Writer& w) const {
  using F = json::TextOverlayField;
  detail::RecordWriter<F> out(w);
  out.string(F::id, id);
  out.record(F::kind, kind);
  // Leaves out `kind` and `font_path`, which are therefore written separately on either side of
  // it.
  detail::write_title_look(out, *this);
  out.record(F::transform, transform);
  out.record(F::time_range, time_range);
  out.optional_string(F::font_path, font_path);
  out.list(F::effects, effects);
  out.end();
}

void Sequence::to_json(json::Writer& w) const {
  using F = json::SequenceField;
  detail::RecordWriter<F> out(w);
  out.string(F::id, id);
  out.string(F::name, name);
  out.record(F::target, target);
  out.list(F::tracks, tracks);
  out.list(F::markers, markers);
  // Left out only when empty, which the reader allows; the other lists are written as empty
  // arrays.
  if (!overlays.empty()) out.list(F::overlays, overlays);
  out.list(F::master_effects, master_effects);
  out.record(F::captions, captions);
  // Keeps the numbering going after a reload: stored as 12, the next id takes 13.
  out.u64(F::next_id, next_id);
  out.end();
}

}  // namespace quarn::core
