// The project file: pretty JSON, keys in the order of each record, optional values
// left out, written as null or left out with their default, each fixed per key. The
// writers of the records it holds stand beside their readers.

#include <string>

#include "quarn/core/document/project.hpp"
#include "quarn/platform/utf8.hpp"
#include "record_writer.hpp"

namespace quarn::core {

namespace {

// Texts in memory may hold bytes that are not UTF-8 (a file name from the disk, a
// pasted name), and a file holding them would not open again: each ill-formed part
// becomes U+FFFD, which is also the lossy form of such a path. Outside its strings
// the writer emits ASCII only, so mending the whole text mends each string alone; a
// text the writer saw no byte past ASCII in needs no check at all.
std::string valid_utf8(json::Writer&& w) {
  const bool check = w.wrote_non_ascii();
  std::string text = std::move(w).take();
  if (!check || platform::is_valid_utf8(text)) return text;
  return platform::to_display_text(text);
}

}  // namespace

void ProjectSettings::to_json(json::Writer& w) const {
  using F = json::ProjectSettingsReprField;
  detail::RecordWriter<F> out(w);
  out.optional_string(F::author, author);
  out.optional_string(F::description, description);
  out.record(F::export_, export_target);
  out.end();
}

void Project::to_json(json::Writer& w) const {
  using F = json::ProjectField;
  detail::RecordWriter<F> out(w);
  out.u64(F::schema_version, schema_version);
  out.string(F::name, name);
  out.record(F::media_bin, media_bin);
  out.list(F::sequences, sequences);
  out.record(F::settings, settings);
  out.end();
}

std::string Project::to_json() const {
  json::Writer w(json::Layout::Pretty);
  to_json(w);
  return valid_utf8(std::move(w));
}

}  // namespace quarn::core
