// What finished media jobs hand to the application: filmstrips and
// transcripts. Filmstrip files and transcript cache are not in
// this build; a filmstrip is kept only when its file is there.
#include <filesystem>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

bool register_filmstrip(Editor& app, const std::string& source_path, const std::filesystem::path& thumbs) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(thumbs, ec) || std::filesystem::file_size(thumbs, ec) == 0 || ec) return false;
  app.media.filmstrips.insert(source_path);
  return true;
}

void save_transcript_cache(const std::string& source_path, const core::Transcript& transcript) {
  (void)source_path, (void)transcript;
}

}  // namespace quarn::ui
