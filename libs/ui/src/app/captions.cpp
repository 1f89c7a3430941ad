/*
 * Passes the config folder on to the core's caption preset loader.
 */
#include "quarn/ui/app/captions.hpp"

namespace quarn::ui {

core::LoadedCaptionPresets load_caption_presets(const std::filesystem::path& config_root) {
  return core::load_caption_presets(config_root);
}

}  // namespace quarn::ui
