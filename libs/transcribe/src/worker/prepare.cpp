#include "quarn/transcribe/prepare.hpp"

#include "quarn/ingest/resample.hpp"

namespace quarn::transcribe {

namespace {
constexpr std::uint32_t kCacheRate = 48000;
constexpr std::uint32_t kEngineRate = 16000;
constexpr float kScale = 1.0f / 32768.0f;
}  // namespace

std::vector<std::int16_t> mix_to_mono(std::span<const std::int16_t> samples, std::uint64_t channels) {
  if (channels <= 1) return {samples.begin(), samples.end()};
  const std::size_t frames = samples.size() / channels;
  std::vector<std::int16_t> mono(frames);
  const auto n = static_cast<std::int32_t>(channels);
  for (std::size_t f = 0; f < frames; ++f) {
    std::int32_t sum = 0;
    for (std::uint64_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
    mono[f] = static_cast<std::int16_t>(sum / n);
  }
  return mono;
}

std::vector<float> engine_samples(std::span<const std::int16_t> samples_48k, std::uint64_t channels) {
  const auto mono = mix_to_mono(samples_48k, channels);
  const auto resampled = ingest::resample_windowed_sinc(mono, 1, kCacheRate, kEngineRate);
  std::vector<float> out(resampled.size());
  for (std::size_t i = 0; i < resampled.size(); ++i) out[i] = static_cast<float>(resampled[i]) * kScale;
  return out;
}

std::expected<std::vector<float>, ingest::PcmCacheLoadError> load_transcription_audio(
    const std::filesystem::path& source) {
  auto buffer = ingest::load_or_build_pcm_cache(source);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  return engine_samples(buffer->samples(), buffer->channels());
}

}  // namespace quarn::transcribe
