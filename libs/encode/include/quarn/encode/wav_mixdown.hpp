#pragma once
// The export's sound: the whole mix of a sequence rendered in blocks into a 16-bit
// PCM WAV file that `ffmpeg` reads as its second input, optionally with one constant
// gain that brings the integrated loudness to the target without pushing the true
// peak past -1 dBTP.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/loudness.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/encode/io_error.hpp"

namespace quarn::encode {

inline constexpr std::size_t kMixdownBlockFrames = 4096;
// 2^32 - 1 - 44: the whole file stays addressable by the header's 32-bit sizes.
inline constexpr std::uint64_t kWavMaxDataBytes = 4'294'967'251ull;

struct FileCloser {
  void operator()(std::FILE* f) const noexcept;
};

struct WavWriter {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::vector<std::byte> scratch;
  std::uint64_t data_bytes = 0;
  std::uint64_t channels = 0;
};

[[nodiscard]] std::expected<WavWriter, IoError> wav_create(const std::string& path, std::uint32_t sample_rate,
                                                           std::uint64_t channels);
[[nodiscard]] std::expected<void, IoError> wav_write_samples(WavWriter& writer, const float* samples, std::size_t count,
                                                             float gain);
// Patches the header's sizes; returns the sample frames written. Closes the file either way.
[[nodiscard]] std::expected<std::uint64_t, IoError> wav_finish(WavWriter writer);

// The same text whether the size is known before rendering or after writing.
[[nodiscard]] IoError wav_too_large(std::uint64_t data_bytes);

// Frames of the mix: from 0 to the sequence's end on the sample grid.
[[nodiscard]] std::uint64_t mix_length_frames(const core::Sequence& sequence, std::uint32_t sample_rate);

[[nodiscard]] audio::LoudnessReport measure_export_loudness(const core::Sequence& sequence, std::uint32_t sample_rate,
                                                            std::uint64_t channels,
                                                            const audio::AudioBufferMap& buffers);

// 1.0 without normalisation or at -70 LUFS and below; else min(T - I, -1 - TP) in dB.
[[nodiscard]] float normalisation_gain(const audio::LoudnessReport& report, float target_lufs);

// Measures first when the sequence asks for normalisation; refuses a mix too long for
// a WAV file before rendering anything. Returns the frames written.
[[nodiscard]] std::expected<std::uint64_t, IoError> write_mixdown_wav(const core::Sequence& sequence,
                                                                      std::uint32_t sample_rate, std::uint64_t channels,
                                                                      const audio::AudioBufferMap& buffers,
                                                                      const std::string& path);

}  // namespace quarn::encode
