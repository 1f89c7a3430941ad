/*
 * Fills app.media.pcm, the map from media id to decoded audio buffer, for the items of the
 * project's media bin. File items come through the PCM cache on disk, packaged sounds are decoded
 * from their bytes. A buffer is put in the map before ensure_audio_output runs, so the output is
 * asked for once there is something to play.
 */
#include "quarn/ui/app/audio_sources.hpp"

#include <fmt/format.h>

#include "quarn/ingest/packaged_sounds.hpp"
#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

// The map is checked before the asset id, so a key that already holds a buffer succeeds without
// any lookup.
std::expected<core::Time, PackagedSoundError> load_packaged_sound(Editor& app, const std::string& key,
                                                                  std::string_view asset_id) {
  // A key can be present with a null buffer; that counts as not loaded.
  if (const auto found = app.media.pcm.find(key); found != app.media.pcm.end() && found->second)
    return ingest::buffer_duration(*found->second);
  const auto sound = ingest::packaged_sound_lookup(asset_id);
  if (!sound)
    return std::unexpected(PackagedSoundError{fmt::format("sound effect '{}' is not in this build", asset_id)});
  return load_packaged_sound(app, key, *sound);
}

std::expected<core::Time, PackagedSoundError> load_packaged_sound(Editor& app, const std::string& key,
                                                                  const ingest::PackagedSound& sound) {
  if (const auto found = app.media.pcm.find(key); found != app.media.pcm.end() && found->second)
    return ingest::buffer_duration(*found->second);
  auto decoded = ingest::decode_audio_bytes(sound.data, "flac");
  if (!decoded) return std::unexpected(PackagedSoundError{decoded.error().message()});
  auto buffer = std::make_shared<const audio::AudioBuffer>(
      audio::AudioBuffer::from_pcm(std::move(decoded->samples), decoded->header.channels));
  // Read before the move below, which leaves buffer null.
  const core::Time duration = ingest::buffer_duration(*buffer);
  app.media.pcm[key] = std::move(buffer);
  ensure_audio_output(app);
  return duration;
}

void reload_audio_sources(Editor& app) {
  for (const auto& [id, item] : app.project().media_bin.items) {
    if (item.origin.is_file()) {
      auto buffer = ingest::load_or_build_pcm_cache(item.file_path);
      // When the cache gives no buffer, the entry already in the map stays as it was.
      if (buffer) app.media.pcm[item.id] = std::make_shared<const audio::AudioBuffer>(std::move(*buffer));
      continue;
    }
    auto loaded = load_packaged_sound(app, item.id, *item.origin.builtin_asset_id);
    // The loop goes on after a failure, and a later one replaces this message.
    if (!loaded) app.edit.status_line = loaded.error().message();
  }
  ensure_audio_output(app);
}

}  // namespace quarn::ui
