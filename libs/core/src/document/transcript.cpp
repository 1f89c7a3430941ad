/*
 * Reads and writes transcripts and their edits as JSON, and applies a list of edits to a list of
 * words. Bytes are parsed into a JSON value, which converters then turn into words, transcripts or
 * edits, with the first error ending the read. Field readers are driven by positions in the key
 * tables near the top, so table order and the branches on those positions must change together. An
 * edit finds its word by the exact start time of the word, not by list position. Applying edits
 * builds a new word list and hands back the edits that no word took.
 */
#include "quarn/core/document/transcript.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "quarn/core/document/tagged.hpp"
#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "record_writer.hpp"

namespace quarn::core {
namespace {

using detail::write_time;
using json::ReadError;

// Positions matter: read_transcript_field treats 0 as language, 1 as model and 2 as words, and the
// array form of a transcript lists its values in this same order.
constexpr std::array<std::string_view, 3> kTranscriptKeys{"language", "model", "words"};
// Position 0 to 3 is the field number that read_word_field switches on. The first two are required
// and the last two optional, so a new optional key belongs at the end, where a short array can
// still leave it out.
constexpr std::array<std::string_view, 4> kWordKeys{"text", "range", "confidence", "non_speech"};

// In the order of the alternatives of the edit variant: to_json picks the tag with edit.index(),
// and from_json_value maps tag 0 to Reword, 1 to Drop and 2 to Merge. Reordering one side alone
// would write one kind of edit under another's name.
constexpr std::array<std::string_view, 3> kEditTags{"reword", "drop", "merge"};
constexpr tagged::TaggedEnum kEditShape{"TranscriptEdit", "kind", kEditTags};
// All three key lists put "at" first, which lets from_json_value read field 0 the same way
// whatever the kind.
constexpr std::array<std::string_view, 2> kRewordKeys{"at", "text"};
constexpr std::array<std::string_view, 1> kDropKeys{"at"};
constexpr std::array<std::string_view, 2> kMergeKeys{"at", "count"};
constexpr tagged::VariantShape kRewordShape{"TranscriptEdit", "Reword", kRewordKeys};
constexpr tagged::VariantShape kDropShape{"TranscriptEdit", "Drop", kDropKeys};
constexpr tagged::VariantShape kMergeShape{"TranscriptEdit", "Merge", kMergeKeys};

// Reads one field of a word into `word`.
[[nodiscard]] std::optional<ReadError> read_word_field(std::size_t f, const json::Value& v, Word& word) {
  // The field number is a position in kWordKeys, or the element position when the word came as an
  // array. Both callers keep it below four, so the default branch stands for field 3, non_speech.
  switch (f) {
    case 0: {
      auto text = json::read_string(v);
      if (!text) return text.error();
      word.text = std::move(*text);
      break;
    }
    case 1: {
      auto range = TimeRange::from_json_value(v);
      if (!range) return range.error();
      word.range = *range;
      break;
    }
    case 2: {
      auto c = json::read_f32(v);
      if (!c) return c.error();
      word.confidence = *c;
      break;
    }
    default: {
      auto b = json::read_bool(v);
      if (!b) return b.error();
      word.non_speech = *b;
      break;
    }
  }
  return std::nullopt;
}

// Accepts a word either as an object with named keys or as an array in kWordKeys order. Both forms
// feed the same read_word_field, so a value is checked alike in each. The array ["hi", range] and
// an object holding just text and range give the same word, with confidence and non_speech at
// their defaults.
[[nodiscard]] std::expected<Word, ReadError> word_from_json_value(const json::Value& v) {
  auto from_object = [](const json::Value& object) -> std::expected<Word, ReadError> {
    json::RecordReader fields(object, kWordKeys);
    Word word;
    while (true) {
      auto f = fields.next();
      if (!f) return std::unexpected(f.error());
      if (*f == json::RecordReader::kEnd) break;
      if (auto e = read_word_field(*f, fields.value(), word)) return std::unexpected(*e);
    }
    // Fields 0 and 1 are text and range. The check has to wait until the loop has seen the whole
    // object, since keys may come in another order than the table's.
    if (auto e = fields.require({0, 1})) return std::unexpected(*e);
    return word;
  };
  auto from_array = [](const json::Value& array) -> std::expected<Word, ReadError> {
    json::ArrayReader items(array, "struct Word with 4 elements");
    Word word;
    for (std::size_t f = 0; f < kWordKeys.size(); ++f) {
      const json::Value* item = items.next();
      if (item == nullptr) {
        // An array of one element fails here with f = 1, while one of two elements passes this
        // test at f = 2 and leaves the loop through the break.
        if (f < 2) return std::unexpected(items.too_short(f));
        break;  // confidence and non_speech keep their defaults
      }
      if (auto e = read_word_field(f, *item, word)) return std::unexpected(*e);
    }
    if (auto e = items.finish()) return std::unexpected(*e);
    return word;
  };
  return json::read_record<Word>(v, "struct Word", from_object, from_array);
}

// One bad word fails the whole list, so a caller gets the complete list or an error, not a
// shortened transcript.
[[nodiscard]] std::expected<std::vector<Word>, ReadError> words_from_json_value(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Word> words;
  words.reserve(v.as_array().size());
  for (const json::Value& item : v.as_array()) {
    auto word = word_from_json_value(item);
    if (!word) return std::unexpected(word.error());
    words.push_back(std::move(*word));
  }
  return words;
}

[[nodiscard]] std::optional<ReadError> read_transcript_field(std::size_t f, const json::Value& v, Transcript& t) {
  // The words field is handled first because it is the one list; the two remaining fields are both
  // strings and share the code below.
  if (f == 2) {
    auto words = words_from_json_value(v);
    if (!words) return words.error();
    t.words = std::move(*words);
    return std::nullopt;
  }
  auto text = json::read_string(v);
  if (!text) return text.error();
  (f == 0 ? t.language : t.model) = std::move(*text);
  return std::nullopt;
}

[[nodiscard]] std::expected<Transcript, ReadError> transcript_from_json_value(const json::Value& v) {
  auto from_object = [](const json::Value& object) -> std::expected<Transcript, ReadError> {
    json::RecordReader fields(object, kTranscriptKeys);
    Transcript t;
    while (true) {
      auto f = fields.next();
      if (!f) return std::unexpected(f.error());
      if (*f == json::RecordReader::kEnd) break;
      if (auto e = read_transcript_field(*f, fields.value(), t)) return std::unexpected(*e);
    }
    // Unlike a word, a transcript has no optional fields: an object lacking any of the three keys
    // is refused, as is an array with fewer than three elements.
    if (auto e = fields.require_all()) return std::unexpected(*e);
    return t;
  };
  auto from_array = [](const json::Value& array) -> std::expected<Transcript, ReadError> {
    json::ArrayReader items(array, "struct Transcript with 3 elements");
    Transcript t;
    for (std::size_t f = 0; f < kTranscriptKeys.size(); ++f) {
      const json::Value* item = items.next();
      if (item == nullptr) return std::unexpected(items.too_short(f));
      if (auto e = read_transcript_field(f, *item, t)) return std::unexpected(*e);
    }
    if (auto e = items.finish()) return std::unexpected(*e);
    return t;
  };
  return json::read_record<Transcript>(v, "struct Transcript", from_object, from_array);
}

// White space as text editors trim it: ASCII and the Unicode space characters.
std::size_t leading_space(std::string_view s) {
  auto decode = [](std::string_view s, std::size_t i, std::uint32_t& cp) -> std::size_t {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      cp = b;
      return 1;
    }
    // The lead byte gives the length of the sequence. A stray continuation byte gets length 1, and
    // it or a sequence cut off by the end of the string becomes U+FFFD, which is not a space, so
    // the scan stops there without reading past the end.
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + n > s.size() || n == 1) {
      cp = 0xFFFD;
      return 1;
    }
    // The mask keeps the payload bits of the lead byte, and each further byte adds six. For E3 80
    // 80, n is 3 and the mask 0x0F, so cp starts at 3 and two shifts by six make it 0x3000, the
    // ideographic space.
    cp = b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return n;
  };
  auto is_space = [](std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = decode(s, i, cp);
    if (!is_space(cp)) break;
    i += n;
  }
  return i;
}

std::string_view trim_space(std::string_view s) {
  s.remove_prefix(leading_space(s));
  // Walk back one character at a time: find the start of the last character.
  while (!s.empty()) {
    // Continuation bytes have the form 10xxxxxx, so stepping back over them reaches the lead byte.
    // The step is limited to four bytes, the longest UTF-8 sequence, which also bounds the work on
    // malformed text.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    const std::string_view last = s.substr(start);
    // The last character is a space exactly when the forward scan consumes all of it. Using
    // leading_space here keeps both ends of the string on one definition of white space.
    if (leading_space(last) != last.size()) break;
    s.remove_suffix(last.size());
  }
  return s;
}

}  // namespace

void Transcript::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("language");
  w.string(language);
  w.key("model");
  w.string(model);
  w.key("words");
  w.begin_array();
  for (const Word& word : words) {
    w.begin_object();
    w.key("text");
    w.string(word.text);
    w.key("range");
    word.range.to_json(w);
    w.key("confidence");
    // null, which the reader refuses, so a record holding a non-finite score is
    // discarded and made again rather than read back with an invented number.
    if (std::isfinite(word.confidence))
      w.f32(word.confidence);
    else
      w.null();
    w.key("non_speech");
    w.boolean(word.non_speech);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Compact layout, with the finished text moved out of the writer, which is not used again
// afterwards.
std::string Transcript::to_json_bytes() const {
  json::Writer w(json::Layout::Compact);
  to_json(w);
  return std::move(w).take();
}

// Malformed JSON and well-formed JSON of the wrong shape come back through the same error type, so
// a caller needs a single check.
std::expected<Transcript, ReadError> Transcript::from_json_bytes(std::string_view bytes) {
  auto value = json::parse_in_file_order(bytes);
  if (!value) return std::unexpected(value.error());
  return transcript_from_json_value(*value);
}

// The generic visitor needs every alternative to have an `at` member; a new kind of edit without
// one would not compile.
Time TranscriptEdit::at() const noexcept {
  return std::visit([](const auto& e) { return e.at; }, edit);
}

void TranscriptEdit::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("kind");
  w.string(kEditTags[edit.index()]);
  write_time(w, "at", at());
  // A drop matches neither branch, so it is written with just its kind and time, as kDropKeys
  // expects on reading.
  if (const Reword* r = std::get_if<Reword>(&edit)) {
    w.key("text");
    w.string(r->text);
  } else if (const Merge* m = std::get_if<Merge>(&edit)) {
    w.key("count");
    w.u64(m->count);
  }
  w.end_object();
}

std::expected<TranscriptEdit, ReadError> TranscriptEdit::from_json_value(const json::Value& v) {
  auto split = tagged::split_tag(v, kEditShape);
  if (!split) return std::unexpected(split.error());
  // The fields are collected into locals first, because the variant alternative is built at the
  // end from whichever of them its kind uses.
  Time at;
  std::string text;
  std::uint32_t count = 0;
  auto read_field = [&](std::size_t f, const json::Value& value) -> std::optional<ReadError> {
    if (f == 0) {
      auto t = tagged::time_from_buffered(value);
      if (!t) return t.error();
      at = *t;
    } else if (split->index == 0) {
      auto s = json::read_string(value);
      if (!s) return s.error();
      text = std::move(*s);
    } else {
      auto n = json::read_u32(value);
      if (!n) return n.error();
      count = *n;
    }
    return std::nullopt;
  };
  const tagged::VariantShape& shape = split->index == 0 ? kRewordShape : split->index == 1 ? kDropShape : kMergeShape;
  if (auto e = tagged::read_variant_fields(split->rest, shape, read_field)) return std::unexpected(*e);
  switch (split->index) {
    case 0: return TranscriptEdit{Reword{at, std::move(text)}};
    case 1: return TranscriptEdit{Drop{at}};
    default: return TranscriptEdit{Merge{at, count}};
  }
}

std::expected<std::vector<TranscriptEdit>, ReadError> transcript_edits_from_json_value(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<TranscriptEdit> edits;
  edits.reserve(v.as_array().size());
  for (const json::Value& item : v.as_array()) {
    auto edit = TranscriptEdit::from_json_value(item);
    if (!edit) return std::unexpected(edit.error());
    edits.push_back(std::move(*edit));
  }
  return edits;
}

// Turns what was typed over a word into an edit: " hello " becomes a reword to "hello", while
// blank or empty text becomes a drop, so a word is not left in the transcript with no text.
TranscriptEdit transcript_edit_from_correction(Time word_start, std::string_view corrected) {
  const std::string_view text = trim_space(corrected);
  if (text.empty()) return TranscriptEdit{TranscriptEdit::Drop{word_start}};
  return TranscriptEdit{TranscriptEdit::Reword{word_start, std::string(text)}};
}

void record_transcript_edit(std::vector<TranscriptEdit>& edits, TranscriptEdit edit) {
  // Copied before the list changes. Erasing every earlier edit at this time keeps one edit per
  // time, and the new one goes last: with edits at 1 s and 2 s, recording another at 1 s leaves
  // the 2 s edit first and the new one after it.
  const Time at = edit.at();
  std::erase_if(edits, [&](const TranscriptEdit& e) { return e.at() == at; });
  edits.push_back(std::move(edit));
}

namespace {

// The edits sorted by `at` (numerator, then denominator, then list position), with a
// cursor per run of equal keys: the first edit of a run not yet taken is the first
// unused one in list order.
class EditIndex {
 public:
  // Holds a view of the edits, and take returns pointers into it, so the caller's list must stay
  // alive and unchanged while the index is in use. The position in each entry breaks ties, which
  // gives list order within a run without needing a stable sort.
  explicit EditIndex(std::span<const TranscriptEdit> edits) : edits_(edits) {
    order_.reserve(edits.size());
    for (std::size_t k = 0; k < edits.size(); ++k) order_.push_back(Entry{edits[k].at(), k});
    std::sort(order_.begin(), order_.end(), [](const Entry& a, const Entry& b) { return key_less(a, b); });
    taken_.assign(order_.size(), 0);
    used_.assign(edits.size(), false);
  }

  // The first unused edit whose `at` equals t field by field, now marked used.
  const TranscriptEdit* take(Time t) {
    // Position 0 sorts no later than any real entry with the same time, so the lower bound lands
    // on the first entry of the run.
    const Entry probe{t, 0};
    const auto first = std::lower_bound(order_.begin(), order_.end(), probe, key_less);
    if (first == order_.end() || first->at != t) return nullptr;
    const auto run = static_cast<std::size_t>(first - order_.begin());
    // With three edits at the same time starting at entry 4, the calls return entries 4, 5 and 6;
    // the fourth call reaches entry 7, which has another time or lies past the end, and gets null.
    const std::size_t next = run + taken_[run];
    if (next >= order_.size() || order_[next].at != t) return nullptr;
    ++taken_[run];
    used_[order_[next].index] = true;
    return &edits_[order_[next].index];
  }

  // Walks the original list rather than the sorted one, so leftovers keep the order in which the
  // caller gave them.
  std::vector<TranscriptEdit> unused() const {
    std::vector<TranscriptEdit> out;
    for (std::size_t k = 0; k < edits_.size(); ++k)
      if (!used_[k]) out.push_back(edits_[k]);
    return out;
  }

 private:
  struct Entry {
    Time at;
    std::size_t index;
  };
  // Compares numerator and denominator as they stand, not as a fraction: 1/2 and 2/4 are different
  // keys here. Search and sort must share this order, or the binary search would miss entries.
  static bool key_less(const Entry& a, const Entry& b) {
    if (a.at.num != b.at.num) return a.at.num < b.at.num;
    if (a.at.den != b.at.den) return a.at.den < b.at.den;
    return a.index < b.index;
  }

  std::span<const TranscriptEdit> edits_;
  std::vector<Entry> order_;
  std::vector<std::uint32_t> taken_;  // at the first entry of each run
  std::vector<bool> used_;
};

// Needs at least one word. Texts are joined by single spaces, the confidence is the lowest of the
// run, and the result counts as non-speech just when every word does.
Word merge_words(std::span<const Word> run) {
  Word merged = run.front();
  if (run.size() == 1) return merged;  // nothing consumed: the word as it was
  for (const Word& w : run.subspan(1)) {
    merged.text += ' ';
    merged.text += w.text;
    merged.confidence = std::fmin(merged.confidence, w.confidence);
    merged.non_speech = merged.non_speech && w.non_speech;
  }
  // Built field by field: words read from a cache file may be out of order, and a
  // negative length must not reach the range's constructor check.
  const Time start = run.front().range.start;
  const Time end = run.back().range.end();
  // Words at 0 to 1 s and 1 to 3 s give a range from 0 s with length 3 s. If the last word ends
  // before the first one starts, the first word's own range is kept.
  if (!(end < start)) merged.range = TimeRange{start, end - start};
  return merged;
}

}  // namespace

// Each word that is not swallowed by a merge asks the index for one edit, so two words with the
// same start take successive edits at that time. A surplus duplicate, or an edit whose time
// matches no word that was asked about, is returned in `unused`.
AppliedTranscriptEdits apply_transcript_edits(std::span<const Word> words, std::span<const TranscriptEdit> edits) {
  AppliedTranscriptEdits out;
  if (edits.empty()) {
    out.words.assign(words.begin(), words.end());
    return out;
  }
  out.words.reserve(words.size());
  EditIndex index(edits);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& word = words[i];
    const TranscriptEdit* edit = index.take(word.range.start);
    if (edit == nullptr) {
      out.words.push_back(word);
    } else if (const auto* r = std::get_if<TranscriptEdit::Reword>(&edit->edit)) {
      Word changed = word;
      changed.text = r->text;
      out.words.push_back(std::move(changed));
    } else if (const auto* m = std::get_if<TranscriptEdit::Merge>(&edit->edit)) {
      // A count of 0 is treated as 1, since an empty run has no front word and would move i
      // backwards. A larger count is cut at the end of the list: at word 8 of 10, a count of 5
      // merges two words.
      const std::size_t n = m->count <= 1 ? 1 : std::min<std::size_t>(words.size() - i, m->count);
      out.words.push_back(merge_words(words.subspan(i, n)));
      // Skips the swallowed words; the loop's own increment accounts for the first of the run.
      // Their own edits are not looked up here.
      i += n - 1;
    }
    // A drop leaves the word out.
  }
  out.unused = index.unused();
  return out;
}

}  // namespace quarn::core
