// What finished media jobs hand to the application: filmstrips (kept when their
// file opens as a valid strip) and transcripts (kept in the cache folder).
#include <filesystem>

#include "quarn/ingest/thumb_strip.hpp"
#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/log/log.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/transcription.hpp"

namespace quarn::ui {

bool register_filmstrip(MediaState& media, const std::string& media_id, const std::filesystem::path& thumbs) {
  auto strip = ingest::ThumbStrip::open(thumbs);
  // A strip that fails to open after its job is dropped; the next ingest result of
  // the id deletes and rebuilds it.
  if (!strip) return false;
  media.filmstrip_cache.insert(media_id, std::move(*strip));
  return true;
}

void save_transcript_cache(const Editor& app, const std::string& key, const core::Transcript& transcript) {
  const auto media = transcription_media_path(app.project(), key);
  if (!media) return;
  auto bytes = ingest::transcript_to_json_bytes(transcript);
  if (!bytes) {
    QUARN_LOG_WARN("quarn_ui::app::captions", "could not serialise transcript for {}: {}", key,
                   bytes.error().message());
    return;
  }
  auto path = transcript_cache_path(*media, transcript.model, transcript.language);
  if (!path) return;
  (void)platform::write_file_atomically(*path, std::string_view(*bytes));
}

}  // namespace quarn::ui
