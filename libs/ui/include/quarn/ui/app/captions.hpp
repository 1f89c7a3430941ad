#pragma once
// Caption pages of the active sequence and the caption style presets.

#include <filesystem>
#include <string>
#include <vector>

#include "quarn/core/document/caption_settings.hpp"

namespace quarn::ui {

struct CaptionPageSet {
  core::CaptionSettings style = core::CaptionSettings::create_default();
  static CaptionPageSet create() { return {}; }
};

struct NamedStyle {
  std::string name;
  core::CaptionSettings settings;
};

// caption-styles.json of the configuration root; no presets yet.
std::vector<NamedStyle> load_caption_presets(const std::filesystem::path& config_root);

}  // namespace quarn::ui
