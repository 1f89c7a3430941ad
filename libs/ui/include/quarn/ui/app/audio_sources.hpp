#pragma once
// The application's sources map: packaged sounds decoded on demand, and the whole
// map rebuilt from the media bin after a project opened or the cache folder moved.

#include <expected>
#include <string>
#include <string_view>

#include "quarn/core/value/time.hpp"

namespace quarn::ui {

class App;

struct PackagedSoundError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// Makes sure the sources map holds the packaged sound under `key` (a media item id)
// and returns its duration; a second call decodes nothing.
[[nodiscard]] std::expected<core::Time, PackagedSoundError> load_packaged_sound(App& app, const std::string& key,
                                                                                std::string_view asset_id);
// Every media item's buffer again, then the output reconnects.
void reload_audio_sources(App& app);

}  // namespace quarn::ui
