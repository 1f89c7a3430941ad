// Writers of the stored clip and the generated-clip records.

#include "quarn/core/document/clip.hpp"
#include "record_writer.hpp"
#include "title_fields.hpp"

namespace quarn::core {

// Text is written as a bare name and an image as a variant holding its path, the two shapes
// OverlayKind::from_json_value tells apart.
void OverlayKind::to_json(json::Writer& w) const {
  if (!image_path) {
    w.string(json::kOverlayKindNames[0]);
    return;
  }
  detail::write_variant_with_text(w, json::kOverlayKindNames[1], json::ImageOverlayField::keys[0], *image_path);
}

void Title::to_json(json::Writer& w) const {
  using F = json::TitleField;
  detail::RecordWriter<F> out(w);
  detail::write_title_look(out, *this);
  // The key may be left out because title_defaults() has no font path, so its absence reads back
  // as none.
  if (font_path) out.string(F::font_path, *font_path);
  out.record(F::kind, kind);
  out.end();
}

void ArtRef::to_json(json::Writer& w) const {
  using F = json::ArtRefField;
  detail::RecordWriter<F> out(w);
  out.string(F::id, id);
  // out.key() writes the key and returns the writer, so exactly one value has to follow it.
  anchor_to_json(anchor, out.key(F::anchor));
  // A missing tint reads back as opaque white, so "no tint" must be written as null
  // to survive a save and load.
  if (tint) {
    out.record(F::tint, *tint);
  } else {
    out.key(F::tint).null();
  }
  out.end();
}

void StillRef::to_json(json::Writer& w) const {
  using F = json::StillRefField;
  detail::RecordWriter<F> out(w);
  out.string(F::source_id, source_id);
  anchor_to_json(anchor, out.key(F::anchor));
  out.end();
}

// fill_mode is accepted by clip_wire_reader but not written, so a clip that is loaded and saved no
// longer carries it.
void ClipWire::to_json(json::Writer& w) const {
  using F = json::ClipWireField;
  detail::RecordWriter<F> out(w);
  out.string(F::id, id);
  out.string(F::source_id, source_id);
  out.record(F::src_in, src_in);
  out.record(F::src_out, src_out);
  out.record(F::timeline_start, timeline_start);
  out.record(F::gain, gain);
  out.record(F::fade_in, fade_in);
  out.record(F::fade_out, fade_out);
  out.record(F::crop, crop);
  out.record(F::transform, transform);
  out.list(F::effects, effects);
  out.boolean(F::freeze_frame, freeze_frame);
  out.f32(F::speed, speed);
  out.boolean(F::preserve_pitch, preserve_pitch);
  out.optional_string(F::link_id, link_id);
  // Absent records are left out rather than written as null; their keys are not in kClipRequired,
  // so the clip still reads.
  if (title) out.record(F::title, *title);
  if (art) out.record(F::art, *art);
  if (still) out.record(F::still, *still);
  out.end();
}

}  // namespace quarn::core
