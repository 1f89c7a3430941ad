// Fuzz target of the project loader: arbitrary bytes through the whole load
// (parse, version check, migration, typed read, legacy conversions). Besides crashes
// and sanitizer reports it traps when a loaded project breaks what the editing code
// relies on, or cannot be saved.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarn/core/document/project_load.hpp"

namespace {

using namespace quarn::core;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = Project::from_json_str(text);
  if (!loaded) {
    check(!loaded.error().message().empty());
    return 0;
  }
  const Project& p = *loaded;
  check(p.schema_version == kCurrentSchemaVersion);
  for (const Sequence& s : p.sequences) {
    check(s.overlays.empty());
    for (const Track& t : s.tracks) {
      for (const Clip& c : t.clips) {
        if (const MediaContent* m = c.media()) check(!(m->src_out < m->src_in));
        if (const auto* title = std::get_if<TitleContent>(&c.content)) check(title->title.kind.is_text());
        (void)c.timeline_end();
        (void)c.timeline_sample_count(kMixSampleRate);
        (void)c.transform.value_at(Time{1, 3});
      }
    }
  }
  (void)project_file_text(p, "/fuzz/project/p.quarn");
  return 0;
}
