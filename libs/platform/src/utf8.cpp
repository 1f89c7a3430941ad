/*
 * Decodes UTF-8 strictly and builds validation, display repair and trimming on that one decoder.
 * Each caller walks the text by the length decode_utf8() reports, which is at least 1 even on
 * malformed input, so the loops always advance.
 */
#include "quarn/platform/utf8.hpp"

namespace quarn::platform {

// Requires pos < text.size(). On failure cp is left untouched and length says how many bytes to
// skip. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC.
bool decode_utf8(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& length) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  length = 1;
  if (b0 < 0x80) {
    cp = b0;
    return true;
  }
  std::size_t need = 0;
  char32_t value = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  // C0 and C1 are left out because they could only encode ASCII in an overlong form. The narrowed
  // second-byte bounds below exclude the other overlong forms and values above 10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= text.size()) {
      length = k;
      return false;
    }
    const unsigned char b = byte(pos + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // The offending byte is not skipped, as it may start a character: E2 82 41 fails with length
      // 2, and 41 is decoded next.
      length = k;
      return false;
    }
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  length = need + 1;
  return true;
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(text, pos, cp, len)) return false;
    pos += len;
  }
  return true;
}

bool is_unicode_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string to_display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    std::size_t len;
    if (decode_utf8(bytes, pos, cp, len)) {
      out.append(bytes.substr(pos, len));
    } else {
      // One U+FFFD stands for each malformed run, so the result can outgrow the reserved size.
      out.append("\xEF\xBF\xBD");
    }
    pos += len;
  }
  return out;
}

// Returns a view into `text`, so it must not outlive those bytes. Malformed bytes count as content
// and are kept; text of nothing but spaces gives an empty view.
std::string_view trim_unicode_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(text, begin, cp, len) || !is_unicode_space(cp)) break;
    begin += len;
  }
  // Walk forward to find the end of the last non-space character.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t len;
    const bool ok = decode_utf8(text, pos, cp, len);
    pos += len;
    if (!ok || !is_unicode_space(cp)) end = pos;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quarn::platform
