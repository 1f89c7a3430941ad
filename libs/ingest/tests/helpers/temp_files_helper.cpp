// A child process for the kill test of the atomic writer's temporaries, run with
// QUARN_CONFIG_DIR and QUARN_CACHE_DIR set:
//
//   temp_files_helper write-loop MEDIA   writes the transcript cache file of MEDIA as
//                                        the captions pane does, version 1, 2, ...
//                                        forever, saying "ready" on standard output
//                                        after the first
//   temp_files_helper start              the program's start-up sweeps: the settings
//                                        store's first access and the cache folder's
//                                        stale temporaries, then exits

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include <fmt/format.h>

#include "quarn/core/document/transcript.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/ingest/stale_parts.hpp"
#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/platform/atomic_file.hpp"

namespace {

// A transcript whose every word names its version, so that a torn file shows.
quarn::core::Transcript version(std::uint64_t n) {
  using quarn::core::Time;
  quarn::core::Transcript t{.language = "en", .model = "tiny.en", .words = {}};
  const std::string text = fmt::format("v{}", n);
  for (std::int64_t i = 0; i < 2000; ++i)
    t.words.push_back(
        {text, quarn::core::TimeRange::create(Time::from_millis(i * 100), Time::from_millis(90)), 0.5f, false});
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  namespace ingest = quarn::ingest;
  if (argc < 2) return 2;
  const std::string_view mode = argv[1];
  if (mode == "start") {
    (void)quarn::core::settings::settings_snapshot();
    (void)ingest::remove_stale_part_files(quarn::core::settings::cache_root(), static_cast<std::uint32_t>(::getpid()));
    return 0;
  }
  if (mode == "write-loop" && argc >= 3) {
    auto entry = ingest::cache_entry_base(argv[2]);
    if (!entry) return 3;
    const std::filesystem::path target = entry->root / ingest::transcript_cache_file_name(entry->key, "tiny.en", "en");
    for (std::uint64_t n = 1;; ++n) {
      auto bytes = ingest::transcript_to_json_bytes(version(n));
      if (!bytes || !quarn::platform::write_file_atomically(target, std::string_view(*bytes))) return 4;
      if (n == 1) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
      }
    }
  }
  return 2;
}
