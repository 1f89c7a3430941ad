/*
 * Renders a sequence's sound mix to a 16-bit PCM WAV file. write_mixdown_wav checks the size,
 * measures loudness in a first pass if the target asks for it, then renders again and writes with
 * the resulting gain. Both passes go through block_loop, so the meter hears the same blocks the
 * file receives. The writer must be used in order: wav_create leaves the two size fields at zero,
 * wav_write_samples counts bytes, and wav_finish fills the sizes in.
 */
#include "quarn/encode/wav_mixdown.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <utility>

#include <fmt/core.h>

#include "quarn/audio/graph.hpp"
#include "quarn/audio/mix_plan.hpp"
#include "quarn/core/edit/lanes.hpp"

namespace quarn::encode {
namespace {

constexpr std::size_t kWriteBuffer = 8192;

// WAV fields are little-endian. Shifting the bytes out gives that order on any host.
void put_u16(std::byte* p, std::uint16_t v) {
  p[0] = std::byte(v & 0xff);
  p[1] = std::byte(v >> 8);
}
void put_u32(std::byte* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::byte((v >> (8 * i)) & 0xff);
}

std::int16_t to_i16(float s, float gain) {
  const float x = s * gain;
  // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it
  // becomes silence here.
  if (std::isnan(x)) return 0;
  const float c = std::clamp(x, -1.0f, 1.0f);
  // Scaling by 32767 keeps both signs symmetric: 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives
  // 16384.
  const float y = std::round(c * 32767.0f);  // halves away from zero
  return static_cast<std::int16_t>(std::clamp(y, -32768.0f, 32767.0f));
}

std::expected<void, IoError> write_bytes(std::FILE* f, const void* data, std::size_t n, const char* what) {
  if (n != 0 && std::fwrite(data, 1, n, f) != n) return std::unexpected(IoError::from_errno(what, errno));
  return {};
}

// Renders the mix in blocks, handing each to `sink`; stops at the first failure.
template <typename Sink>
auto block_loop(const core::Sequence& sequence, std::uint32_t rate, std::uint64_t channels,
                const audio::AudioBufferMap& buffers, Sink&& sink) -> decltype(sink(nullptr, std::size_t{})) {
  const std::uint64_t length = mix_length_frames(sequence, rate);
  // An empty mix counts as success without a call to the sink, so the WAV then holds a header and
  // no samples.
  if (channels == 0 || length == 0) return {};
  const auto plan = audio::MixPlan::build(sequence, rate, channels, buffers);
  std::vector<float> block(channels * kMixdownBlockFrames, 0.0f);
  for (std::uint64_t p = 0; p < length;) {
    // The last block may be shorter than the buffer. The sink is told the count in samples, n *
    // channels, and must not read past it.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - p, kMixdownBlockFrames));
    audio::AudioGraph::render(plan, buffers, p, block.data(), n * channels, channels);
    if (auto r = sink(block.data(), n * channels); !r) return r;
    p += n;
  }
  return {};
}

}  // namespace

void FileCloser::operator()(std::FILE* f) const noexcept {
  if (f) std::fclose(f);
}

IoError wav_too_large(std::uint64_t data_bytes) {
  return IoError::plain(
      fmt::format("the mixed audio is {} bytes, past the {} a WAV file can address; export a shorter range", data_bytes,
                  kWavMaxDataBytes));
}

std::expected<WavWriter, IoError> wav_create(const std::string& path, std::uint32_t sample_rate,
                                             std::uint64_t channels) {
  WavWriter w;
  w.file.reset(std::fopen(path.c_str(), "wb"));
  if (!w.file) return std::unexpected(IoError::from_errno(fmt::format("could not create {}", path), errno));
  // setvbuf has to come before the first read or write on the stream.
  std::setvbuf(w.file.get(), nullptr, _IOFBF, kWriteBuffer);
  w.channels = channels;
  // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. The sizes at offsets 4
  // and 40 stay zero until wav_finish.
  std::array<std::byte, 44> h{};
  auto tag = [&](std::size_t at, const char* s) {
    for (int i = 0; i < 4; ++i) h[at + i] = std::byte(s[i]);
  };
  const auto ch = static_cast<std::uint16_t>(channels);
  tag(0, "RIFF");
  tag(8, "WAVE");
  tag(12, "fmt ");
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);
  put_u16(&h[22], ch);
  put_u32(&h[24], sample_rate);
  // Bytes per second, then bytes per frame at offset 32: 48000 Hz stereo gives 192000 and 4.
  put_u32(&h[28], static_cast<std::uint32_t>(std::uint64_t(sample_rate) * channels * 2));
  put_u16(&h[32], static_cast<std::uint16_t>(channels * 2));
  put_u16(&h[34], 16);
  tag(36, "data");
  if (auto r = write_bytes(w.file.get(), h.data(), h.size(), "could not write the WAV header"); !r)
    return std::unexpected(r.error());
  return w;
}

std::expected<void, IoError> wav_write_samples(WavWriter& writer, const float* samples, std::size_t count, float gain) {
  // The scratch buffer keeps its capacity between blocks. Clearing first spares a copy of old
  // samples if it has to grow.
  writer.scratch.clear();
  writer.scratch.resize(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(to_i16(samples[i], gain));
    put_u16(&writer.scratch[i * 2], v);
  }
  if (auto r = write_bytes(writer.file.get(), writer.scratch.data(), writer.scratch.size(),
                           "could not write the mixed audio");
      !r)
    return r;
  writer.data_bytes += writer.scratch.size();
  return {};
}

std::expected<std::uint64_t, IoError> wav_finish(WavWriter writer) {
  if (writer.data_bytes > kWavMaxDataBytes) return std::unexpected(wav_too_large(writer.data_bytes));
  std::FILE* f = writer.file.get();
  auto patch = [&](long at, std::uint32_t v) -> std::expected<void, IoError> {
    // Flushing before the seek reports a failed write of buffered samples here, under its own
    // message.
    if (std::fflush(f) != 0) return std::unexpected(IoError::from_errno("could not flush the WAV file", errno));
    if (std::fseek(f, at, SEEK_SET) != 0)
      return std::unexpected(IoError::from_errno("could not seek in the WAV file", errno));
    std::array<std::byte, 4> b{};
    put_u32(b.data(), v);
    return write_bytes(f, b.data(), b.size(), "could not write the WAV header");
  };
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 on top of the data.
  if (auto r = patch(4, static_cast<std::uint32_t>(writer.data_bytes + 36)); !r) return std::unexpected(r.error());
  if (auto r = patch(40, static_cast<std::uint32_t>(writer.data_bytes)); !r) return std::unexpected(r.error());
  // FileCloser ignores what fclose returns, so a late write error has to surface here.
  if (std::fflush(f) != 0) return std::unexpected(IoError::from_errno("could not flush the WAV file", errno));
  // Bytes to samples to frames: 576000 bytes of stereo are 144000 frames. The max guards against
  // division by zero.
  return writer.data_bytes / 2 / std::max<std::uint64_t>(writer.channels, 1);
}

std::uint64_t mix_length_frames(const core::Sequence& sequence, std::uint32_t sample_rate) {
  return core::end_time(sequence).to_samples_floor(sample_rate);
}

audio::LoudnessReport measure_export_loudness(const core::Sequence& sequence, std::uint32_t sample_rate,
                                              std::uint64_t channels, const audio::AudioBufferMap& buffers) {
  audio::LoudnessMeter meter(sample_rate, channels);
  (void)block_loop(sequence, sample_rate, channels, buffers,
                   [&](const float* block, std::size_t count) -> std::expected<void, IoError> {
                     meter.push_interleaved(block, count);
                     return {};
                   });
  return std::move(meter).report();
}

float normalisation_gain(const audio::LoudnessReport& report, float target_lufs) {
  const float i = report.integrated_lufs;
  // Written as a negation so that NaN also lands here. Silence or near silence keeps a gain of 1
  // instead of being raised enormously.
  if (!(i > -70.0f)) return 1.0f;
  const float to_target = target_lufs - i;
  // The true peak may rise to -1 dBTP at most. At -20 LUFS with a peak of -3, a target of -16 asks
  // for 4 dB but the peak allows 2, giving a gain of about 1.26.
  const float to_peak = -1.0f - report.true_peak_dbtp;
  float db;
  if (std::isnan(to_target))
    db = to_peak;
  else if (std::isnan(to_peak))
    db = to_target;
  else
    db = std::min(to_target, to_peak);
  return std::pow(10.0f, db / 20.0f);
}

std::expected<std::uint64_t, IoError> write_mixdown_wav(const core::Sequence& sequence, std::uint32_t sample_rate,
                                                        std::uint64_t channels, const audio::AudioBufferMap& buffers,
                                                        const std::string& path) {
  // Hours of sound would otherwise be rendered only to be refused at the end.
  const unsigned __int128 bytes = (unsigned __int128)mix_length_frames(sequence, sample_rate) * channels * 2;
  // The product is taken in 128 bits so that a huge length can't wrap to a small size and pass. It
  // is capped to 64 bits for the message.
  if (bytes > kWavMaxDataBytes)
    return std::unexpected(wav_too_large(bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes)));
  float gain = 1.0f;
  // The gain depends on the whole mix, so the sound is rendered twice in this case.
  if (sequence.target.normalize_loudness) {
    gain = normalisation_gain(measure_export_loudness(sequence, sample_rate, channels, buffers),
                              sequence.target.loudness_lufs);
  }
  // Created after the size check and the measuring, so a refused export doesn't truncate a file
  // already at this path.
  auto writer = wav_create(path, sample_rate, channels);
  if (!writer) return std::unexpected(writer.error());
  auto written = block_loop(sequence, sample_rate, channels, buffers, [&](const float* block, std::size_t count) {
    return wav_write_samples(*writer, block, count, gain);
  });
  if (!written) return std::unexpected(written.error());
  return wav_finish(std::move(*writer));
}

}  // namespace quarn::encode
