#include "quarn/ui/app/captions.hpp"

namespace quarn::ui {

std::vector<NamedStyle> load_caption_presets(const std::filesystem::path&) { return {}; }

}  // namespace quarn::ui
