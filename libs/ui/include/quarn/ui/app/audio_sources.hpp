#pragma once
// The application's sources map: packaged sounds decoded on demand, and the whole
// map rebuilt from the media bin after a project opened or the cache folder moved.

#include <expected>
#include <string>
#include <string_view>

#include "quarn/core/value/time.hpp"
#include "quarn/ingest/packaged_sounds.hpp"

namespace quarn::ui {

struct Editor;

struct PackagedSoundError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// Makes sure the sources map holds the packaged sound under `key` (a media item id)
// and returns its duration; a second call decodes nothing.
[[nodiscard]] std::expected<core::Time, PackagedSoundError> load_packaged_sound(Editor& app, const std::string& key,
                                                                                std::string_view asset_id);
// The same for a sound record of the catalogue's form.
[[nodiscard]] std::expected<core::Time, PackagedSoundError> load_packaged_sound(Editor& app, const std::string& key,
                                                                                const ingest::PackagedSound& sound);
// Every media item's buffer again, then the output reconnects.
void reload_audio_sources(Editor& app);

}  // namespace quarn::ui
