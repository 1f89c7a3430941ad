#pragma once
// The decoding road shared by the PCM cache and in-memory sounds: the first audio
// track through the FFmpeg libraries, each decoded buffer turned into interleaved
// 16-bit samples and brought to one settled format.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "quarn/ffmpeg/input.hpp"
#include "quarn/ingest/pcm_cache.hpp"

namespace quarn::ingest {

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  [[nodiscard]] virtual std::expected<void, AudioDecodeError> write(std::span<const std::int16_t> samples) = 0;
};

struct DecodeOutcome {
  std::uint32_t sample_rate = 0;  // the mix rate once anything was decoded, else 0
  std::uint32_t channels = 0;     // 1 or 2 once anything was decoded, else 0
  std::uint64_t frames = 0;
};

class AudioDecoder {
 public:
  [[nodiscard]] static std::expected<AudioDecoder, AudioDecodeError> open_file(const std::filesystem::path& source);
  [[nodiscard]] static std::expected<AudioDecoder, AudioDecodeError> open_bytes(std::span<const std::byte> bytes,
                                                                                std::string_view extension_hint);

  // Decodes to the end of the stream. When the first buffer is already 48 kHz mono or
  // stereo its samples are written as they come (direct); otherwise, and for any later
  // buffer of another rate or channel count, runs are folded and resampled first.
  [[nodiscard]] std::expected<DecodeOutcome, AudioDecodeError> decode_into(SampleSink& sink, bool direct_allowed);

 private:
  [[nodiscard]] static std::expected<AudioDecoder, AudioDecodeError> prepare(ffmpeg::FormatInput input,
                                                                             std::string track_label);
  ffmpeg::FormatInput input_;
  ffmpeg::CodecContextPtr codec_;
  int stream_index_ = -1;
};

}  // namespace quarn::ingest
