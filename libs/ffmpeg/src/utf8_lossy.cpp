/*
 * Turns arbitrary bytes into valid UTF-8 and trims white space by whole characters. valid_sequence
 * is the base of both: it measures one well-formed sequence or says how many bytes to give up on,
 * and decode_at relies on a length it returned. trim_unicode_space returns a view into its input,
 * which must outlive the result.
 */
#include "utf8_lossy.hpp"

#include <cstdint>

namespace quarn::ffmpeg {

namespace {

// Length of the valid sequence starting at i, or 0 with `bad` set to the length of
// the maximal ill-formed subpart (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // Narrower bounds on the second byte keep out overlong forms (E0 80), surrogates (ED A0) and
    // values past U+10FFFF (F4 90).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k < len; ++k) {
    if (i + k >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (k == len) return len;
  // For E2 82 41 the third byte fails, so bad is 2: utf8_lossy writes one U+FFFD for the two bytes
  // and keeps the 41.
  bad = k;
  return 0;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) return b0;
  // The mask drops the length bits: for E3 80 80 it is 0x0F, leaving 3, and the loop builds
  // 0x3000.
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    const std::size_t len = valid_sequence(s, i, bad);
    if (len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view s) {
  // Leading.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    const std::size_t len = valid_sequence(s, i, bad);
    if (!len || !is_white_space(decode_at(s, i, len))) break;
    i += len;
  }
  s.remove_prefix(i);
  // Trailing: step back over continuation bytes to each scalar's start.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    std::size_t bad = 0;
    const std::size_t len = valid_sequence(s, start, bad);
    // The sequence must reach the end exactly. In 20 80 the start steps back to the space, whose
    // length 1 leaves 80 over, so nothing is trimmed.
    if (!len || start + len != s.size() || !is_white_space(decode_at(s, start, len))) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace quarn::ffmpeg
