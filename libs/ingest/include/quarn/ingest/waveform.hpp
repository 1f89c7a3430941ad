#pragma once
// Waveform summaries: minimum, maximum and RMS per bucket of frames at seven levels
// (64 × 4^k frames per bucket), drawn at any zoom without touching samples, and kept
// with the source's integrated loudness in the cache as "{key}.analysis".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/audio/buffer.hpp"

namespace quarn::ingest {

struct PeakBucket {
  std::int16_t min = 0;
  std::int16_t max = 0;
  std::uint16_t rms = 0;
  friend bool operator==(const PeakBucket&, const PeakBucket&) = default;
};

struct PeakLevel {
  std::uint32_t frames_per_bucket = 0;
  std::vector<std::vector<PeakBucket>> channels;  // all of one length
  friend bool operator==(const PeakLevel&, const PeakLevel&) = default;
};

struct WaveformPeaks {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t total_frames = 0;
  std::vector<PeakLevel> levels;  // finest first
  friend bool operator==(const WaveformPeaks&, const WaveformPeaks&) = default;
};

struct SourceAnalysis {
  WaveformPeaks peaks;
  std::optional<float> loudness_lufs;
  friend bool operator==(const SourceAnalysis&, const SourceAnalysis&) = default;
};

inline constexpr int kPeakLevels = 7;

// A source of bytes for the readers, with a bound on what is left so that counts read
// from a file can be checked before anything is reserved for them.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // False when fewer than out.size() bytes were left or reading failed.
  virtual bool read(std::span<std::byte> out) = 0;
  [[nodiscard]] virtual std::uint64_t remaining() const = 0;
};

class SpanByteReader final : public ByteReader {
 public:
  explicit SpanByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}
  bool read(std::span<std::byte> out) override;
  [[nodiscard]] std::uint64_t remaining() const override { return bytes_.size() - pos_; }

 private:
  std::span<const std::byte> bytes_;
  std::size_t pos_ = 0;
};

struct PeaksError {
  enum class Kind { BadMagic, UnsupportedVersion, Corrupt, Io } kind = Kind::Io;
  std::uint32_t version = 0;
  [[nodiscard]] std::string message() const;
};

std::expected<WaveformPeaks, PeaksError> read_peaks(ByteReader& reader);
void write_peaks(const WaveformPeaks& peaks, std::vector<std::byte>& out);

// Nothing for a missing, truncated or corrupt file (including no levels, a level of 0
// frames per bucket, or counts running past the end).
std::optional<SourceAnalysis> read_analysis_file(const std::filesystem::path& path);
std::vector<std::byte> write_analysis_file(const SourceAnalysis& analysis);

// `channels` must be at least 1.
WaveformPeaks build_waveform_peaks(std::span<const std::int16_t> samples, std::size_t sample_count,
                                   std::uint32_t sample_rate, std::uint32_t channels, std::uint64_t frames);

// One bucket per column for frames [start, end) of one channel, from the level that
// suits the zoom.
std::vector<PeakBucket> peaks_to_columns(const WaveformPeaks& peaks, std::size_t channel, std::uint64_t start_frame,
                                         std::uint64_t end_frame, std::size_t columns);

// Reuses "{key}.analysis" when its frame and channel counts match the PCM, else
// builds, stores and returns a new one.
SourceAnalysis load_or_build_analysis(const std::filesystem::path& source, const audio::AudioBuffer& pcm);
SourceAnalysis load_or_build_analysis(const std::filesystem::path& source, const audio::AudioBuffer& pcm,
                                      const std::filesystem::path& cache_root);

}  // namespace quarn::ingest
