// The project file: pretty JSON, keys in the order of each record, optional values
// left out, written as null or left out with their default, each fixed per key.
#include <algorithm>

#include "quarn/core/json/writer.hpp"
#include "quarn/core/document/project.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::core {

namespace {

void write_time(json::Writer& w, std::string_view key, const Time& t) {
  w.key(key);
  t.to_json(w);
}

template <class T>
void write_list(json::Writer& w, std::string_view key, const T& items) {
  w.key(key);
  w.begin_array();
  for (const auto& item : items) item.to_json(w);
  w.end_array();
}

// A variant with one text field: {"Variant": {"field": text}}.
void write_variant_with_text(json::Writer& w, std::string_view variant, std::string_view field, const std::string& text) {
  w.begin_object();
  w.key(variant);
  w.begin_object();
  w.key(field);
  w.string(text);
  w.end_object();
  w.end_object();
}

// Texts in memory may hold bytes that are not UTF-8 (a file name from the disk, a
// pasted name), and a file holding them would not open again: each ill-formed part
// becomes U+FFFD, which is also the lossy form of such a path. Outside its strings
// the writer emits ASCII only, so mending the whole text mends each string alone.
std::string valid_utf8(std::string text) {
  const auto ascii = [](unsigned char c) { return c < 0x80; };
  if (std::all_of(text.begin(), text.end(), ascii) || platform::is_valid_utf8(text)) return text;
  return platform::to_display_text(text);
}

}  // namespace

void MediaOrigin::to_json(json::Writer& w) const {
  if (!builtin_asset_id) {
    w.string("file");
    return;
  }
  write_variant_with_text(w, "builtin", "asset_id", *builtin_asset_id);
}

void MediaItem::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("file_path");
  w.string(file_path);
  if (absolute_path) {
    w.key("absolute_path");
    w.string(*absolute_path);
  }
  write_time(w, "duration", duration);
  w.key("has_video");
  w.boolean(has_video);
  w.key("has_audio");
  w.boolean(has_audio);
  if (!origin.is_file()) {
    w.key("origin");
    origin.to_json(w);
  }
  if (kind != MediaKind::Timed) {
    w.key("kind");
    w.string("still");
  }
  if (!transcript_edits.empty()) write_list(w, "transcript_edits", transcript_edits);
  w.end_object();
}

void MediaBin::to_json(json::Writer& w) const {
  // Under the key each item is filed by, which a file may have made differ from its
  // id; sorted, so that saving one document twice gives the same bytes.
  using Entry = const Items::value_type*;
  std::vector<Entry> sorted;
  sorted.reserve(items.size());
  for (const auto& entry : items) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](Entry a, Entry b) { return a->first < b->first; });
  w.begin_object();
  w.key("items");
  w.begin_object();
  for (Entry entry : sorted) {
    w.key(entry->first);
    entry->second.to_json(w);
  }
  w.end_object();
  w.end_object();
}

void OverlayKind::to_json(json::Writer& w) const {
  if (!image_path) {
    w.string("Text");
    return;
  }
  write_variant_with_text(w, "Image", "path", *image_path);
}

void Title::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("text");
  w.string(text);
  w.key("font_size");
  w.f32(font_size);
  w.key("color");
  color.to_json(w);
  w.key("outline_px");
  w.f32(outline_px);
  w.key("outline_color");
  outline_color.to_json(w);
  w.key("anchor");
  anchor_to_json(anchor, w);
  if (font_path) {
    w.key("font_path");
    w.string(*font_path);
  }
  w.key("kind");
  kind.to_json(w);
  w.end_object();
}

void ArtRef::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("anchor");
  anchor_to_json(anchor, w);
  // A missing tint reads back as opaque white, so "no tint" must be written as null
  // to survive a save and load.
  w.key("tint");
  if (tint) {
    tint->to_json(w);
  } else {
    w.null();
  }
  w.end_object();
}

void StillRef::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("source_id");
  w.string(source_id);
  w.key("anchor");
  anchor_to_json(anchor, w);
  w.end_object();
}

void TextOverlay::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("kind");
  kind.to_json(w);
  w.key("text");
  w.string(text);
  w.key("font_size");
  w.f32(font_size);
  w.key("color");
  color.to_json(w);
  w.key("outline_px");
  w.f32(outline_px);
  w.key("outline_color");
  outline_color.to_json(w);
  w.key("anchor");
  anchor_to_json(anchor, w);
  w.key("transform");
  transform.to_json(w);
  w.key("time_range");
  time_range.to_json(w);
  w.key("font_path");
  w.optional_string(font_path ? &*font_path : nullptr);
  write_list(w, "effects", effects);
  w.end_object();
}

void ClipWire::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("source_id");
  w.string(source_id);
  write_time(w, "src_in", src_in);
  write_time(w, "src_out", src_out);
  write_time(w, "timeline_start", timeline_start);
  w.key("gain");
  gain.to_json(w);
  write_time(w, "fade_in", fade_in);
  write_time(w, "fade_out", fade_out);
  w.key("crop");
  crop.to_json(w);
  w.key("transform");
  transform.to_json(w);
  write_list(w, "effects", effects);
  w.key("freeze_frame");
  w.boolean(freeze_frame);
  w.key("speed");
  w.f32(speed);
  w.key("preserve_pitch");
  w.boolean(preserve_pitch);
  w.key("link_id");
  w.optional_string(link_id ? &*link_id : nullptr);
  if (title) {
    w.key("title");
    title->to_json(w);
  }
  if (art) {
    w.key("art");
    art->to_json(w);
  }
  if (still) {
    w.key("still");
    still->to_json(w);
  }
  w.end_object();
}

void Resolution::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("width");
  w.u64(width);
  w.key("height");
  w.u64(height);
  w.end_object();
}

void SafeAreas::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("action_safe");
  w.f32(action_safe);
  w.key("title_safe");
  w.f32(title_safe);
  w.end_object();
}

void RenderTarget::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("resolution");
  resolution.to_json(w);
  w.key("fps");
  fps.to_json(w);
  w.key("loudness_lufs");
  w.f32(loudness_lufs);
  w.key("normalize_loudness");
  w.boolean(normalize_loudness);
  w.key("safe_areas");
  safe_areas.to_json(w);
  w.end_object();
}

void Track::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("kind");
  w.string(kind == TrackKind::Video ? "Video" : "Audio");
  w.key("muted");
  w.boolean(muted);
  w.key("solo");
  w.boolean(solo);
  w.key("locked");
  w.boolean(locked);
  w.key("gain");
  w.f32(gain);
  w.key("clips");
  w.begin_array();
  for (const Clip& clip : clips) ClipWire::from_clip(clip).to_json(w);
  w.end_array();
  write_list(w, "effects", effects);
  w.end_object();
}

void Marker::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  write_time(w, "time", time);
  w.key("name");
  w.string(name);
  w.key("color");
  w.string(color);
  w.key("comment");
  w.optional_string(comment ? &*comment : nullptr);
  w.end_object();
}

void Sequence::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("name");
  w.string(name);
  w.key("target");
  target.to_json(w);
  write_list(w, "tracks", tracks);
  write_list(w, "markers", markers);
  if (!overlays.empty()) write_list(w, "overlays", overlays);
  write_list(w, "master_effects", master_effects);
  w.key("captions");
  captions.to_json(w);
  w.key("next_id");
  w.u64(next_id);
  w.end_object();
}

void ProjectSettings::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("author");
  w.optional_string(author ? &*author : nullptr);
  w.key("description");
  w.optional_string(description ? &*description : nullptr);
  w.key("export");
  export_target.to_json(w);
  w.end_object();
}

void Project::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("schema_version");
  w.u64(schema_version);
  w.key("name");
  w.string(name);
  w.key("media_bin");
  media_bin.to_json(w);
  write_list(w, "sequences", sequences);
  w.key("settings");
  settings.to_json(w);
  w.end_object();
}

std::string Project::to_json() const {
  json::Writer w(json::Layout::Pretty);
  to_json(w);
  return valid_utf8(std::move(w).take());
}

}  // namespace quarn::core
