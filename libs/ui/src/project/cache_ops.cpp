/*
 * Measures, moves and empties the media cache on disk while keeping the editor's in-memory copies
 * in step. Moving and clearing share one order: the PCM buffers and filmstrips are dropped first,
 * then the folder setting or the files change, and the audio sources are reloaded last against the
 * new state.
 */
#include "quarn/ui/project/cache_ops.hpp"

#include <system_error>

#include <fmt/format.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/ingest/cache_reaper.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/audio_sources.hpp"
#include "quarn/ui/app/editor.hpp"
#include "toolkit/path_text.hpp"

namespace quarn::ui {
namespace fs = std::filesystem;
namespace settings = core::settings;

std::uint64_t measure_cache_usage() {
  std::uint64_t total = 0;
  for (const auto& g : ingest::scan_cache_groups(settings::cache_root())) total += g.total_bytes;
  return total;
}

void clear_audio_buffers(Editor& app) {
  app.media.pcm_buffers.clear();
  app.media.pcm.clear();
  // The output is handed an empty map as well, since clearing the editor's containers does not
  // replace the map it was given.
  if (app.audio_output) app.audio_output->install_buffers(std::make_shared<const audio::AudioBufferMap>());
}

void change_cache_dir(Editor& app, std::optional<fs::path> dir) {
  const fs::path before = settings::cache_root();
  // A picked /data becomes /data/quarn-cache, while a folder already named quarn-cache is used as
  // it is. No folder passes through as no setting.
  if (dir && dir->filename() != "quarn-cache") *dir /= "quarn-cache";
  clear_audio_buffers(app);
  // The strips' mappings and textures belong to the old folder.
  app.media.filmstrip_cache = FilmstripCache{};
  settings::set_cache_dir(std::move(dir));
  // With no instant stored, the Cache page counts a measurement as due on its next draw.
  app.media.cache_measured.reset();
  reload_audio_sources(app);
  const fs::path after = settings::cache_root();
  if (after == before)
    app.edit.status_line = fmt::format("Cache is already at {}", path_display_text(after));
  else
    app.edit.status_line = fmt::format("Cache moved to {}. The old one is still at {} \u2014 delete it when you like.",
                                       path_display_text(after), path_display_text(before));
}

void clear_cache(Editor& app) {
  const fs::path root = settings::cache_root();
  // Taken before the files go, because the status line reports this figure.
  const std::uint64_t bytes = measure_cache_usage();
  app.media.cache_measured.reset();
  clear_audio_buffers(app);
  app.media.filmstrip_cache = FilmstripCache{};
  for (const auto& group : ingest::scan_cache_groups(root)) {
    for (const auto& file : group.files) {
      std::error_code ec;
      // The error is dropped so that one file that cannot be removed does not stop the rest.
      fs::remove(file, ec);
    }
  }
  reload_audio_sources(app);
  app.edit.status_line = fmt::format("Cleared {:.0f} MB of cache", static_cast<double>(bytes) / 1'000'000.0);
}

}  // namespace quarn::ui
