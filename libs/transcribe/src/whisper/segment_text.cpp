/*
 * Decides whether a segment's text is kept and in what form. The bytes are decoded to scalars
 * first, because letters and sound marks are judged by code point, while trimming and the returned
 * text work on the original bytes.
 */
#include "whisper/segment_text.hpp"

#include <cstdint>
#include <vector>

#include <locale.h>
#include <wctype.h>

namespace quarn::transcribe::detail {
namespace {

// Scalar values of well-formed UTF-8 (no overlongs, surrogates or values past
// U+10FFFF); none for anything else.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    // The smallest value that needs this many bytes goes in min: C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    char32_t cp = 0, min = 0;
    if (b0 < 0x80)
      len = 1, cp = b0;
    else if ((b0 & 0xE0) == 0xC0)
      len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
      len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
      len = 4, cp = b0 & 0x07, min = 0x10000;
    else
      return std::nullopt;
    // Checked before the continuation bytes are read, so a sequence cut off at the end is never
    // read past the view.
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: E2 99 AA goes from 0x2 to 0x99 to 0x266A.
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Letters and digits of every script, by the C library's Unicode tables.
bool is_letter_or_digit(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  // Made on first use and kept until the process ends. If the system lacks this locale, only ASCII
  // letters and digits count, and text wholly in another script is dropped.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

bool marks_non_speech(char32_t cp) {
  return cp == U'(' || cp == U')' || cp == U'*' || cp == U'[' || cp == U']' || cp == U'\u266A';
}

}  // namespace

std::optional<SegmentText> read_segment_text(std::string_view raw) {
  const auto scalars = decode_utf8(raw);
  if (!scalars) return std::nullopt;
  std::size_t first = 0, last = raw.size();
  while (first < last && is_space(raw[first])) ++first;
  while (last > first && is_space(raw[last - 1])) --last;
  bool has_word = false, non_speech = false;
  for (char32_t cp : *scalars) {
    has_word = has_word || is_letter_or_digit(cp);
    non_speech = non_speech || marks_non_speech(cp);
  }
  // " [Music] " comes back as "[Music]" marked non-speech, while "..." has no letter or digit and
  // gives none.
  if (!has_word) return std::nullopt;
  return SegmentText{std::string(raw.substr(first, last - first)), non_speech};
}

}  // namespace quarn::transcribe::detail
