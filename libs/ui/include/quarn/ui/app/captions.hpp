#pragma once
// The application's part of captions: the caption style presets it loads at start-up.
// The pages themselves and the presets file are core's (quarn/core/captions/).

#include <filesystem>

#include "quarn/core/captions/pages.hpp"
#include "quarn/core/captions/presets.hpp"

namespace quarn::ui {

// The user's presets from caption-styles.json in the configuration root, and the file
// record that later saves go through.
core::LoadedCaptionPresets load_caption_presets(const std::filesystem::path& config_root);

}  // namespace quarn::ui
