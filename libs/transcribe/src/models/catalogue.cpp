/*
 * Builds the model table at compile time, taking each digest from the build data and the other
 * columns from the literals here. A digest that is absent or malformed, or a base address that is
 * not HTTPS, stops the build instead of a download. Lookups walk the entries and return pointers
 * into static storage, so callers may keep them for the whole run.
 */
#include "quarn/transcribe/models/catalogue.hpp"

#include <array>

#include "speech_model_build_data.hpp"

namespace quarn::transcribe {
namespace {

// An id without build data gives an empty text, which the static_assert below rejects.
constexpr std::string_view digest_of(std::string_view id) {
  for (const auto& [name, digest] : build_data::kSpeechModelDigests)
    if (name == id) return digest;
  return {};
}

constexpr std::array<SpeechModelSpec, 4> kCatalogue{{
    {"tiny.en", "Tiny (English)", digest_of("tiny.en"), 77'704'715, 14.5f, false},
    {"base.en", "Base (English)", digest_of("base.en"), 147'964'211, 6.9f, false},
    {"small.en", "Small (English)", digest_of("small.en"), 487'614'201, 2.2f, false},
    {"large-v3-turbo-q5_0", "Turbo (multilingual, slow)", digest_of("large-v3-turbo-q5_0"), 574'041'195, 0.39f, true},
}};

constexpr bool every_digest_well_formed() {
  for (const auto& entry : kCatalogue)
    if (!is_sha256_text(entry.sha256)) return false;
  return true;
}
static_assert(every_digest_well_formed(), "each catalogue entry needs its 64-digit digest in the build data");
static_assert(build_data::kSpeechModelBaseUrl.starts_with("https://"));

}  // namespace

std::span<const SpeechModelSpec> speech_model_catalogue() noexcept { return kCatalogue; }

const SpeechModelSpec* find_speech_model(std::string_view id) noexcept {
  for (const auto& entry : kCatalogue)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Index 2 is small.en; it has to follow kDefaultSpeechModelId when entries move.
const SpeechModelSpec& default_speech_model() noexcept { return kCatalogue[2]; }

std::string_view speech_model_base_url() noexcept { return build_data::kSpeechModelBaseUrl; }

std::string hex_lower(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::byte b : bytes) {
    const auto v = static_cast<unsigned>(b);
    // 0x3f gives '3' (v >> 4 is 3), then 'f' (v & 15 is 15).
    out += kDigits[v >> 4];
    out += kDigits[v & 15u];
  }
  return out;
}

}  // namespace quarn::transcribe
