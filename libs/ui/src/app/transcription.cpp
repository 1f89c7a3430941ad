/*
 * Starts and cancels speech transcription of media sources and finds the cache files that hold
 * finished transcripts. A start picks a speech model, spawns one worker if none is running and
 * sends it a source per id; the worker's events are kept in JobState for the frame loop to
 * collect. The cache functions go from a source id to its media path, then to a file name made
 * from the media key, the model and the language.
 */
#include "quarn/ui/app/transcription.hpp"

#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/log/log.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/transcribe/whisper_engine.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

namespace {
constexpr std::string_view kTranscriptionTarget = "quarn_ui::app::captions";
}  // namespace

// The absolute path is preferred and file_path is the fallback. An unknown key gives nullopt, and
// whether the file exists is not checked.
std::optional<std::filesystem::path> transcription_media_path(const core::Project& project, const std::string& key) {
  const auto& items = project.media_bin.items;
  const auto it = items.find(key);
  if (it == items.end()) return std::nullopt;
  return std::filesystem::path(it->second.absolute_path.value_or(it->second.file_path));
}

std::size_t start_transcription(JobState& jobs, MediaState& media, const core::Project& project,
                                const std::vector<std::string>& ids) {
  if (ids.empty()) return 0;
  // A running worker keeps its engine, so no model is looked up and the null factory goes unused.
  if (jobs.transcriber) return start_transcription_with(jobs, media, project, ids, nullptr);
  const std::string model_id = transcribe::resolve_caption_model();
  auto model = transcribe::pick_speech_model(transcribe::speech_models_dir(), model_id);
  if (!model) {
    QUARN_LOG_INFO(kTranscriptionTarget, "caption model {} is not downloaded", model_id);
    return 0;
  }
  return start_transcription_with(
      jobs, media, project, ids,
      transcribe::transcriber_factory(*model, model_id, transcribe::transcriber_thread_count()));
}

std::size_t start_transcription_with(JobState& jobs, MediaState& media, const core::Project& project,
                                     const std::vector<std::string>& ids, transcribe::TranscriberFactory factory) {
  if (ids.empty()) return 0;
  if (!jobs.transcriber) {
    // The engine's model is fixed for the run: a later change of the setting reaches
    // it after a restart.
    auto worker = transcribe::spawn_transcribe_worker(audio::SilenceParams{}, std::move(factory));
    if (!worker) {
      QUARN_LOG_WARN(kTranscriptionTarget, "could not start the transcription worker: {}", worker.error().message());
      return 0;
    }
    // The events are moved out before the next line moves the rest of the worker.
    jobs.transcription.emplace(std::move(worker->events));
    jobs.transcriber.emplace(std::move(*worker));
  }
  std::size_t queued = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    // The worker reads and converts the sound, so the frame does not wait on it.
    auto path = transcription_media_path(project, id);
    if (!path) {
      QUARN_LOG_WARN(kTranscriptionTarget, "no audio to transcribe for {}", id);
      continue;
    }
    // The number sent is the position in ids, so skipped ids leave gaps: if the second of three
    // has no path, 0 and 2 are sent.
    if (!transcribe::send_transcribe_source(*jobs.transcriber, id, std::move(*path), static_cast<std::uint32_t>(i)))
      continue;
    // Marks the source as running before the worker's first event arrives.
    media.transcription_progress[id] = 0.0f;
    ++queued;
  }
  return queued;
}

void cancel_transcription(JobState& jobs) {
  // The worker itself stays, so a later start uses it again.
  if (jobs.transcriber) transcribe::cancel_transcriptions(*jobs.transcriber);
}

std::expected<std::filesystem::path, ingest::CacheKeyError> transcript_cache_path(const std::filesystem::path& media,
                                                                                  const std::string& model_id,
                                                                                  const std::string& language) {
  auto entry = ingest::cache_entry_base(media);
  if (!entry) return std::unexpected(entry.error());
  return entry->root / ingest::transcript_cache_file_name(entry->key, model_id, language);
}

std::optional<std::filesystem::path> transcript_cache_file(const core::Project& project, const std::string& key) {
  const auto media = transcription_media_path(project, key);
  if (!media) return std::nullopt;
  // The model is resolved at each call, so the file looked for follows the current choice of
  // model.
  auto path = transcript_cache_path(*media, transcribe::resolve_caption_model(), "en");
  if (!path) return std::nullopt;
  return std::move(*path);
}

std::optional<core::Transcript> load_transcript_cache(const core::Project& project, const std::string& key) {
  const auto path = transcript_cache_file(project, key);
  if (!path) return std::nullopt;
  return ingest::read_transcript_cache(*path);
}

}  // namespace quarn::ui
