#pragma once
// Starting and cancelling speech transcription from the application, and the
// transcript cache as the application files it: per media item, under the media
// file's cache entry.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarn/ingest/cache_key.hpp"
#include "quarn/transcribe/worker.hpp"

namespace quarn::core {
struct Project;
}  // namespace quarn::core

namespace quarn::ui {

struct MediaState;
struct JobState;

// The media item's file (its absolute path when known), or none for an id that is
// not in the project's media bin.
[[nodiscard]] std::optional<std::filesystem::path> transcription_media_path(const core::Project& project,
                                                                            const std::string& key);

// Queues one job per id found in the media bin, in order, and returns how many were
// queued; the worker prepares each source's sound and fails a job whose sound
// cannot be read. The worker is made on the first call with the configured model;
// nothing is queued (and no worker made) when that model is not downloaded.
std::size_t start_transcription(JobState& jobs, MediaState& media, const core::Project& project,
                                const std::vector<std::string>& ids);
// The same with the engine's factory given (used when the worker is first made).
std::size_t start_transcription_with(JobState& jobs, MediaState& media, const core::Project& project,
                                     const std::vector<std::string>& ids, transcribe::TranscriberFactory factory);

// Ends every queued job and stops the running one; nothing without a worker.
void cancel_transcription(JobState& jobs);

// The cache entry of the media file with the name for this model and language.
[[nodiscard]] std::expected<std::filesystem::path, ingest::CacheKeyError> transcript_cache_path(
    const std::filesystem::path& media, const std::string& model_id, const std::string& language);

// The transcript cache file of the media item for the configured model in English, or
// none when the item is unknown or its file cannot be fingerprinted.
[[nodiscard]] std::optional<std::filesystem::path> transcript_cache_file(const core::Project& project,
                                                                         const std::string& key);

// The cached transcript of the media item for the configured model in English.
[[nodiscard]] std::optional<core::Transcript> load_transcript_cache(const core::Project& project,
                                                                    const std::string& key);

}  // namespace quarn::ui
