#pragma once
// A finished transcript kept beside the source's other cache files, one per source,
// model and language: "{key}.transcript-{model}-{language}.json", compact JSON
// written atomically by the caller.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/core/document/media.hpp"
#include "quarn/core/document/transcript.hpp"

namespace quarn::ingest {

struct TranscriptCacheError {
  enum class Kind { Json, Io };
  Kind kind = Kind::Json;
  std::string detail;
  // "json: {}", "io: {}".
  [[nodiscard]] std::string message() const;
};

// Every scalar value other than an ASCII letter, digit, "_" or "." becomes one "-".
[[nodiscard]] std::string sanitize_cache_name_part(std::string_view text);

// The key is used as it is; the model id and language are sanitised.
[[nodiscard]] std::string transcript_cache_file_name(std::string_view cache_key, std::string_view model_id,
                                                     std::string_view language);

// Compact, keys in order, confidence as the shortest 32-bit float (null when not
// finite, which makes the file unreadable on purpose).
[[nodiscard]] std::expected<std::string, TranscriptCacheError> transcript_to_json_bytes(
    const core::Transcript& transcript);

// The transcript with its words stably sorted by start. A missing or unreadable file
// gives none quietly; a malformed one gives none with a warning.
[[nodiscard]] std::optional<core::Transcript> read_transcript_cache(const std::filesystem::path& path);

// One source the captions pane may offer for transcription.
struct TranscriptSourceRow {
  std::string id;
  core::Time duration;  // the media item's
  core::Time used;      // the candidate's time
  bool transcribed = false;
};

// The candidates (source id, time) whose item is in the bin, has audio, comes from a
// file and is timed media, in candidate order. `transcribed` is asked only for
// those: true when a transcript is held in memory or found in the cache.
[[nodiscard]] std::vector<TranscriptSourceRow> transcript_availability(
    const std::vector<std::pair<std::string, core::Time>>& candidates, const core::MediaBin& bin,
    const std::function<bool(const std::string&)>& transcribed);

}  // namespace quarn::ingest
