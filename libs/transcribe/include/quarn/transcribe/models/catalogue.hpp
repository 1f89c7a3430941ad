#pragma once
// The fixed catalogue of speech models that the program can download, in display
// order, and the text form of digests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarn::transcribe {

// One catalogue entry. The texts are views into storage that outlives every use:
// the catalogue's own, or a test's.
struct SpeechModelSpec {
  std::string_view id;      // also the middle of "ggml-{id}.bin" and the settings' caption_model
  std::string_view label;   // shown to people
  std::string_view sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size_bytes = 0;
  float speed = 0.0f;  // seconds of audio recognised per second of work
  bool multilingual = false;

  friend bool operator==(const SpeechModelSpec&, const SpeechModelSpec&) = default;
};

inline constexpr std::string_view kDefaultSpeechModelId = "small.en";

// "tiny.en", "base.en", "small.en", "large-v3-turbo-q5_0".
[[nodiscard]] std::span<const SpeechModelSpec> speech_model_catalogue() noexcept;
// The entry whose id is exactly `id` (case-sensitive); null when there is none.
[[nodiscard]] const SpeechModelSpec* find_speech_model(std::string_view id) noexcept;
[[nodiscard]] const SpeechModelSpec& default_speech_model() noexcept;

// The HTTPS folder the models are fetched from, as "{base}/ggml-{id}.bin".
[[nodiscard]] std::string_view speech_model_base_url() noexcept;

// Two lower-case hexadecimal digits per byte, high nibble first.
[[nodiscard]] std::string hex_lower(std::span<const std::byte> bytes);
// Whether `text` is 64 lower-case hexadecimal digits, the form of `sha256`.
[[nodiscard]] constexpr bool is_sha256_text(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace quarn::transcribe
