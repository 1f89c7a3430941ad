// What finished media jobs hand to the application: filmstrips and
// transcripts. The transcript cache is not in this build; a filmstrip is
// kept when its file opens as a valid strip.
#include <filesystem>

#include "quarn/ingest/thumb_strip.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

bool register_filmstrip(Editor& app, const std::string& media_id, const std::filesystem::path& thumbs) {
  auto strip = ingest::ThumbStrip::open(thumbs);
  // A strip that fails to open after its job is dropped; the next ingest result of
  // the id deletes and rebuilds it.
  if (!strip) return false;
  app.media.filmstrip_cache.insert(media_id, std::move(*strip));
  return true;
}

void save_transcript_cache(const std::string& source_path, const core::Transcript& transcript) {
  (void)source_path, (void)transcript;
}

}  // namespace quarn::ui
