#pragma once
// ASCII case folding for names the program compares (container and codec names,
// key names, log levels). Only A-Z change: the C locale functions follow the
// process locale, and under a Turkish one "I" would not fold to "i".

#include <string>
#include <string_view>

namespace quarn::platform {

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// `text` folded to ASCII lower case equals `lower`.
constexpr bool equals_ascii_lower(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ascii_lower(text[i]) != lower[i]) return false;
  return true;
}

}  // namespace quarn::platform
