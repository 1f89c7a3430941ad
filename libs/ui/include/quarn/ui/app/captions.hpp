#pragma once
// The application's part of captions: the caption style presets it loads at start-up
// and the correction of a transcript word in progress. The pages themselves and the
// presets file are core's (quarn/core/captions/).

#include <filesystem>
#include <string>

#include "quarn/core/captions/pages.hpp"
#include "quarn/core/captions/presets.hpp"

namespace quarn::ui {

// A transcript word being corrected in the Captions pane: the media item whose
// transcript holds it, its start in source time exactly as the transcript stores it
// (the key of the correction) and the correction field's contents.
struct CaptionWordEdit {
  std::string source_id;
  core::Time at;
  std::string text;

  friend bool operator==(const CaptionWordEdit&, const CaptionWordEdit&) = default;
};

// The user's presets from caption-styles.json in the configuration root, and the file
// record that later saves go through.
core::LoadedCaptionPresets load_caption_presets(const std::filesystem::path& config_root);

}  // namespace quarn::ui
