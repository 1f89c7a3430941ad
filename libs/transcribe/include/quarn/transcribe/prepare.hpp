#pragma once
// A source's sound in the form the engine takes: mono, 16,000 Hz, 32-bit floats.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "quarn/ingest/pcm_cache.hpp"

namespace quarn::transcribe {

// Each frame's samples summed and divided by the channel count, truncating toward
// zero; one channel (or 0) is taken as it is; a trailing partial frame is dropped.
[[nodiscard]] std::vector<std::int16_t> mix_to_mono(std::span<const std::int16_t> samples, std::uint64_t channels);

// 48 kHz cache samples to the engine's form: mono, 16 kHz, scaled by 2^-15.
[[nodiscard]] std::vector<float> engine_samples(std::span<const std::int16_t> samples_48k, std::uint64_t channels);

// The source's PCM cache (built when missing) in the engine's form, read in pieces:
// the same samples as engine_samples of the whole cache.
[[nodiscard]] std::expected<std::vector<float>, ingest::PcmCacheLoadError> load_transcription_audio(
    const std::filesystem::path& source);
[[nodiscard]] std::expected<std::vector<float>, ingest::PcmCacheLoadError> load_transcription_audio(
    const std::filesystem::path& source, const std::filesystem::path& cache_root);

}  // namespace quarn::transcribe
