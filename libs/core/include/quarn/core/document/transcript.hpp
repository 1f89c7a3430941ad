#pragma once
// Speech transcripts and the user's corrections to them. A `Transcript` is derived
// data kept in the transcript cache (one compact JSON record per source, model and
// language); `TranscriptEdit`s are the user's work, stored with the media item in the
// project file and applied to the words each time captions are paged. An edit names
// its word by the word's start time, compared field by field.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core {

struct Word {
  std::string text;
  TimeRange range;  // in the source's own time
  float confidence = 1.0f;
  bool non_speech = false;

  friend bool operator==(const Word&, const Word&) = default;
};

struct Transcript {
  std::string language;
  std::string model;
  std::vector<Word> words;

  // Compact JSON, no white space: {"language":..,"model":..,"words":[{"text":..,
  // "range":{"start":{..},"duration":{..}},"confidence":..,"non_speech":..}]}.
  void to_json(json::Writer& w) const;
  std::string to_json_bytes() const;

  // One record from the bytes of a cache file, object or positional form, read in
  // file order: a repeated key is "duplicate field `{}`" and every error carries its
  // line and column. Nothing partial is returned.
  [[nodiscard]] static std::expected<Transcript, json::ReadError> from_json_bytes(std::string_view bytes);

  friend bool operator==(const Transcript&, const Transcript&) = default;
};

struct TranscriptEdit {
  struct Reword {
    Time at;
    std::string text;
    friend bool operator==(const Reword&, const Reword&) = default;
  };
  struct Drop {
    Time at;
    friend bool operator==(const Drop&, const Drop&) = default;
  };
  // The word and the words after it, `count` in all, become one word.
  struct Merge {
    Time at;
    std::uint32_t count = 0;
    friend bool operator==(const Merge&, const Merge&) = default;
  };

  std::variant<Reword, Drop, Merge> edit;

  Time at() const noexcept;

  // {"kind": "reword" | "drop" | "merge", "at": Time, then "text" or "count"}.
  void to_json(json::Writer& w) const;
  // Internally tagged by "kind", object or positional form.
  [[nodiscard]] static std::expected<TranscriptEdit, json::ReadError> from_json_value(const json::Value& v);

  friend bool operator==(const TranscriptEdit&, const TranscriptEdit&) = default;
};

// A JSON array of edits, in order; another kind is "invalid type: {}, expected a
// sequence".
[[nodiscard]] std::expected<std::vector<TranscriptEdit>, json::ReadError> transcript_edits_from_json_value(
    const json::Value& v);

// The edit that a corrected word text makes: the text trimmed of surrounding white
// space; nothing left drops the word, anything else rewords it.
TranscriptEdit transcript_edit_from_correction(Time word_start, std::string_view corrected);

// Keeps at most one edit per `at`: removes every edit whose `at` has the same
// numerator and denominator, then appends the new one.
void record_transcript_edit(std::vector<TranscriptEdit>& edits, TranscriptEdit edit);

struct AppliedTranscriptEdits {
  std::vector<Word> words;
  std::vector<TranscriptEdit> unused;  // the edits no word took, in list order
};

// The words with the edits applied: each word takes the first unused edit whose `at`
// equals its start field by field; words absorbed by a merge are not matched again.
// A merge joins the texts with single spaces and runs from the first word's start to
// the last word's end (the first word's range when that end lies before its start),
// keeps the smaller confidence (a NaN yields the other) and is non-speech only when
// every merged word is. Edits are found through an index on `at`, so the cost grows
// with the words and the edits, not their product.
AppliedTranscriptEdits apply_transcript_edits(std::span<const Word> words, std::span<const TranscriptEdit> edits);

}  // namespace quarn::core
