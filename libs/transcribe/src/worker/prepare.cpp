/*
 * Turns 48 kHz 16-bit sound, held in memory or read from the PCM cache, into the 16 kHz mono
 * floats the engine takes. Both routes feed an EngineForm: pieces are pushed in playing order,
 * then finish is called once to flush the resampler and give the output away.
 */
#include "quarn/transcribe/prepare.hpp"

#include <algorithm>

#include "quarn/core/settings/paths.hpp"
#include "quarn/ingest/resample.hpp"

namespace quarn::transcribe {

namespace {
constexpr std::uint32_t kCacheRate = 48000;
constexpr std::uint32_t kEngineRate = 16000;
// Maps 16-bit samples to the range from -1 up to just below 1: -32768 becomes -1.0 and 16384
// becomes 0.5.
constexpr float kScale = 1.0f / 32768.0f;
constexpr std::size_t kPieceFrames = 65536;

// The engine form built piece by piece: each piece mixed to mono, converted and
// appended, so that an hour of sound never has a whole-length mono or 16-bit copy.
// The resampler gives the same samples for any split of its input.
class EngineForm {
 public:
  explicit EngineForm(std::uint64_t frames_hint) : resampler_(1, kCacheRate, kEngineRate) {
    // One frame in three survives, so 48000 frames reserve 16001 places. This is only a
    // reservation; a hint that is too low costs a reallocation, not samples.
    out_.reserve(static_cast<std::size_t>(frames_hint / (kCacheRate / kEngineRate) + 1));
  }

  // Each piece must hold whole frames, because samples left over after dividing by the channel
  // count are ignored. Zero channels are treated as mono.
  void push(std::span<const std::int16_t> samples, std::uint64_t channels) {
    if (channels <= 1) {
      resampler_.push(samples, piece_);
    } else {
      mono_.resize(samples.size() / channels);
      mix_into(samples, channels, mono_);
      resampler_.push(mono_, piece_);
    }
    drain();
  }

  std::vector<float> finish() {
    resampler_.finish(piece_);
    drain();
    // The output is moved out, so the form must not be used after this.
    return std::move(out_);
  }

 private:
  static void mix_into(std::span<const std::int16_t> samples, std::uint64_t channels, std::vector<std::int16_t>& to) {
    const auto n = static_cast<std::int32_t>(channels);
    if (channels == 2) {
      for (std::size_t f = 0; f < to.size(); ++f)
        to[f] = static_cast<std::int16_t>((std::int32_t{samples[2 * f]} + samples[2 * f + 1]) / 2);
      return;
    }
    for (std::size_t f = 0; f < to.size(); ++f) {
      std::int32_t sum = 0;
      for (std::uint64_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
      to[f] = static_cast<std::int16_t>(sum / n);
    }
  }

  // Appends the converted piece to the output, then empties it; clearing keeps the memory for the
  // next piece.
  void drain() {
    const std::size_t at = out_.size();
    out_.resize(at + piece_.size());
    for (std::size_t i = 0; i < piece_.size(); ++i) out_[at + i] = static_cast<float>(piece_[i]) * kScale;
    piece_.clear();
  }

  ingest::StreamResampler resampler_;
  std::vector<std::int16_t> mono_, piece_;
  std::vector<float> out_;
};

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
  // Keeps a channel count of zero from dividing by zero below.
  const std::uint64_t width = std::max<std::uint64_t>(channels, 1);
  EngineForm form(samples_48k.size() / width);
  // The step is a whole number of frames, so no frame is split between pieces: stereo advances by
  // 131072 samples.
  const std::size_t step = kPieceFrames * width;
  for (std::size_t at = 0; at < samples_48k.size(); at += step)
    form.push(samples_48k.subspan(at, std::min(step, samples_48k.size() - at)), channels);
  return form.finish();
}

std::expected<std::vector<float>, ingest::PcmCacheLoadError> load_transcription_audio(
    const std::filesystem::path& source, const std::filesystem::path& cache_root) {
  // Built when the first piece arrives, since the frame count for the reservation comes with the
  // header.
  std::optional<EngineForm> form;
  auto header = ingest::read_pcm_cache_in_pieces(
      source, cache_root, [&form](std::span<const std::int16_t> samples, const ingest::PcmCacheHeader& header) {
        if (!form) form.emplace(header.total_frames);
        form->push(samples, header.channels);
      });
  // A read that fails after some pieces discards what was converted so far.
  if (!header) return std::unexpected(std::move(header.error()));
  // A cache that delivers no piece is empty sound, not an error.
  if (!form) return std::vector<float>{};
  return form->finish();
}

std::expected<std::vector<float>, ingest::PcmCacheLoadError> load_transcription_audio(
    const std::filesystem::path& source) {
  return load_transcription_audio(source, core::settings::cache_root());
}

}  // namespace quarn::transcribe
