/*
 * Names, serialises and reads back cached transcripts, and lists which media items can be
 * transcribed. The file name joins the cache key with the model and language, both reduced to a
 * small set of characters. A transcript that cannot be read or parsed counts as absent, so callers
 * see only a usable one or nothing.
 */
#include "quarn/ingest/transcript_cache.hpp"

#include <algorithm>

#include "quarn/log/log.hpp"
#include "quarn/platform/read_file.hpp"

namespace quarn::ingest {

namespace {
constexpr std::string_view kTarget = "quarn_ingest::transcript_cache";

bool kept_in_name(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
}  // namespace

std::string TranscriptCacheError::message() const { return (kind == Kind::Json ? "json: " : "io: ") + detail; }

// Each character outside the kept set becomes one dash however many bytes it takes, so "org/módel
// v2" turns into "org-m-del-v2".
std::string sanitize_cache_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kept_in_name(c)) {
      out.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {
      // A lead byte (or an ASCII character) starts one scalar value; continuation
      // bytes belong to it and add nothing.
      out.push_back('-');
    }
  }
  return out;
}

// The cache key goes in as given, so it must already be fit for a file name. Key "ab12", model
// "base.en" and language "en" give "ab12.transcript-base.en-en.json".
std::string transcript_cache_file_name(std::string_view cache_key, std::string_view model_id,
                                       std::string_view language) {
  std::string name(cache_key);
  name += ".transcript-";
  name += sanitize_cache_name_part(model_id);
  name += '-';
  name += sanitize_cache_name_part(language);
  name += ".json";
  return name;
}

std::expected<std::string, TranscriptCacheError> transcript_to_json_bytes(const core::Transcript& transcript) {
  return transcript.to_json_bytes();
}

std::optional<core::Transcript> read_transcript_cache(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto transcript = core::Transcript::from_json_bytes(*bytes);
  if (!transcript) {
    const TranscriptCacheError error{TranscriptCacheError::Kind::Json, transcript.error().message()};
    QUARN_LOG_WARN(kTarget, "discarding unreadable transcript {}: {}", path.string(), error.message());
    return std::nullopt;
  }
  // Puts words in order of start time whatever order the file has; words with equal starts keep
  // their order from the file.
  std::stable_sort(transcript->words.begin(), transcript->words.end(),
                   [](const core::Word& a, const core::Word& b) { return a.range.start < b.range.start; });
  return std::move(*transcript);
}

std::vector<TranscriptSourceRow> transcript_availability(
    const std::vector<std::pair<std::string, core::Time>>& candidates, const core::MediaBin& bin,
    const std::function<bool(const std::string&)>& transcribed) {
  std::vector<TranscriptSourceRow> rows;
  for (const auto& [id, used] : candidates) {
    const core::MediaItem* item = bin.get(id);
    if (item == nullptr || !item->has_audio || !item->origin.is_file() || item->kind != core::MediaKind::Timed)
      continue;
    // Rows follow the order of the candidates, and a repeated id gets a repeated row. An empty
    // `transcribed` function counts as "not transcribed" instead of being called.
    rows.push_back(TranscriptSourceRow{id, item->duration, used, transcribed && transcribed(id)});
  }
  return rows;
}

}  // namespace quarn::ingest
