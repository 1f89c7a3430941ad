#include "quarn/ui/app/load_packaged_sound.hpp"

#include <fmt/format.h>

namespace quarn::ui {

// This build has no audio output or packaged sounds yet: the items stay without audio.
std::optional<std::string> load_packaged_sound(App&, const std::string&, const std::string& asset_id) {
  return fmt::format("Built-in sound {} is not in this build", asset_id);
}

void reload_audio_sources(App&) {}

}  // namespace quarn::ui
