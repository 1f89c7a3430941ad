// Writers of the media bin and its items.

#include <algorithm>
#include <vector>

#include "quarn/core/document/media.hpp"
#include "record_writer.hpp"

namespace quarn::core {

void MediaOrigin::to_json(json::Writer& w) const {
  if (!builtin_asset_id) {
    w.string(json::kMediaOriginNames[0]);
    return;
  }
  detail::write_variant_with_text(w, json::kMediaOriginNames[1], json::BuiltinOriginField::keys[0], *builtin_asset_id);
}

void MediaItem::to_json(json::Writer& w) const {
  using F = json::MediaItemField;
  detail::RecordWriter<F> out(w);
  out.string(F::id, id);
  out.string(F::file_path, file_path);
  if (absolute_path) out.string(F::absolute_path, *absolute_path);
  out.record(F::duration, duration);
  out.boolean(F::has_video, has_video);
  out.boolean(F::has_audio, has_audio);
  if (!origin.is_file()) out.record(F::origin, origin);
  if (kind != MediaKind::Timed) out.string(F::kind, json::kMediaKindNames[static_cast<std::size_t>(kind)]);
  if (!transcript_edits.empty()) out.list(F::transcript_edits, transcript_edits);
  out.end();
}

void MediaBin::to_json(json::Writer& w) const {
  // Under the key each item is filed by, which a file may have made differ from its
  // id; sorted, so that saving one document twice gives the same bytes.
  using Entry = const Items::value_type*;
  std::vector<Entry> sorted;
  sorted.reserve(items.size());
  for (const auto& entry : items) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](Entry a, Entry b) { return a->first < b->first; });
  detail::RecordWriter<json::MediaBinField> out(w);
  out.key(json::MediaBinField::items).begin_object();
  for (Entry entry : sorted) {
    w.key(entry->first);
    entry->second.to_json(w);
  }
  w.end_object();
  out.end();
}

}  // namespace quarn::core
