/*
 * Summarises audio as minimum, maximum and RMS buckets at several resolutions, and caches that
 * summary with the measured loudness. Interleaved samples fill the finest level, 64 frames to a
 * bucket, and each coarser level merges four buckets of the one before. Drawing code asks for a
 * range in columns and gets it from the level nearest to its scale. The cache file is a small
 * container around a peaks block; when it is absent, unreadable or does not match the audio, the
 * analysis is built again and written back.
 */
#include "quarn/ingest/waveform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quarn/audio/loudness.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/value/contract.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/platform/atomic_file.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

namespace {

constexpr char kContainerMagic[8] = {'Q', 'U', 'A', 'R', 'A', 'N', 'L', 'Z'};
constexpr char kPeaksMagic[8] = {'K', 'E', 'L', 'D', 'P', 'E', 'A', 'K'};
// The empty per-channel lists a peaks block may ask for beyond its own bytes.
constexpr std::uint64_t kMaxEmptyLevelLists = std::uint64_t{kPeakLevels} * 65536;

std::uint16_t rms_from_sum(double sum_squares, std::uint64_t n) {
  if (n == 0) return 0;
  const double r = std::round(std::sqrt(sum_squares / static_cast<double>(n)));
  return static_cast<std::uint16_t>(std::clamp(r, 0.0, 65535.0));
}

// Each bucket weighs the same, including a last one that covers fewer frames. RMS values 3 and 4
// give sqrt(25 / 2), about 3.54, stored as 4. Minimum and maximum start from the first bucket
// rather than from zero, so a range lying wholly above zero keeps its true minimum.
PeakBucket merge(std::span<const PeakBucket> buckets) {
  if (buckets.empty()) return {};
  PeakBucket out{buckets[0].min, buckets[0].max, 0};
  double sum = 0.0;
  for (const PeakBucket& b : buckets) {
    out.min = std::min(out.min, b.min);
    out.max = std::max(out.max, b.max);
    sum += static_cast<double>(b.rms) * static_cast<double>(b.rms);
  }
  out.rms = rms_from_sum(sum, buckets.size());
  return out;
}

template <typename T>
void put(std::vector<std::byte>& out, T v) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &v, sizeof(T));  // little-endian machine, little-endian file
}

// Leaves `v` as it was when too few bytes remain, so callers' initial values survive a failed
// read.
template <typename T>
bool get(ByteReader& r, T& v) {
  std::byte b[sizeof(T)];
  if (!r.read(b)) return false;
  std::memcpy(&v, b, sizeof(T));
  return true;
}

// Reads a file through an 8 KiB buffer.
class FileByteReader final : public ByteReader {
 public:
  // Takes over the stream and closes it in the destructor. The buffer has to be set before the
  // first read. `size` caps what can be read, so bytes added to the file after it was measured are
  // not seen.
  explicit FileByteReader(std::FILE* f, std::uint64_t size) : file_(f), left_(size) {
    std::setvbuf(file_, nullptr, _IOFBF, 8192);
  }
  ~FileByteReader() override { std::fclose(file_); }
  FileByteReader(const FileByteReader&) = delete;
  FileByteReader& operator=(const FileByteReader&) = delete;
  bool read(std::span<std::byte> out) override {
    if (out.size() > left_) return false;
    if (std::fread(out.data(), 1, out.size(), file_) != out.size()) return false;
    left_ -= out.size();
    return true;
  }
  [[nodiscard]] std::uint64_t remaining() const override { return left_; }

 private:
  std::FILE* file_;
  std::uint64_t left_;
};

}  // namespace

bool SpanByteReader::read(std::span<std::byte> out) {
  // Comparing with the bytes left avoids the sum pos_ + out.size(), which could wrap. A read that
  // does not fit copies nothing and leaves the position alone.
  if (out.size() > bytes_.size() - pos_) return false;
  std::memcpy(out.data(), bytes_.data() + pos_, out.size());
  pos_ += out.size();
  return true;
}

std::string PeaksError::message() const {
  switch (kind) {
    case Kind::BadMagic: return "bad magic";
    case Kind::UnsupportedVersion: return fmt::format("unsupported version {}", version);
    case Kind::Corrupt: return "corrupt peaks block";
    case Kind::Io: return "unexpected end of file";
  }
  return "unexpected end of file";
}

// Reads one peaks block from the reader's position and leaves whatever follows it unread. Each
// level starts with two 32-bit numbers, so a level count above an eighth of the bytes left cannot
// be genuine. Ending too early is reported as Io, while counts that contradict the remaining size
// are reported as Corrupt.
[[nodiscard]] std::expected<WaveformPeaks, PeaksError> read_peaks(ByteReader& r) {
  const auto io = [] { return std::unexpected(PeaksError{PeaksError::Kind::Io, 0}); };
  const auto corrupt = [] { return std::unexpected(PeaksError{PeaksError::Kind::Corrupt, 0}); };
  std::byte magic[8];
  if (!r.read(magic)) return io();
  if (std::memcmp(magic, kPeaksMagic, 8) != 0) return std::unexpected(PeaksError{PeaksError::Kind::BadMagic, 0});
  std::uint32_t version = 0, level_count = 0;
  WaveformPeaks p;
  if (!get(r, version)) return io();
  if (version != 1 && version != 2) return std::unexpected(PeaksError{PeaksError::Kind::UnsupportedVersion, version});
  if (!get(r, p.sample_rate) || !get(r, p.channels) || !get(r, p.total_frames) || !get(r, level_count)) return io();
  // Values from a file bound nothing but the loops: every count is checked against
  // the bytes left before memory is set aside for it.
  if (level_count == 0 || level_count > r.remaining() / 8) return corrupt();
  // A level without buckets (a source of no frames) stores nothing per channel but
  // still gets a list per channel, so the file's bytes cannot bound those lists:
  // they are allowed up to the bytes left or the seven levels of a source with
  // 65,536 channels, whichever is more.
  const unsigned __int128 lists = static_cast<unsigned __int128>(level_count) * p.channels;
  if (lists > std::max<std::uint64_t>(r.remaining(), kMaxEmptyLevelLists)) return corrupt();
  // Version 1 stores only minimum and maximum, two bytes each; version 2 adds the RMS.
  const std::uint64_t bucket_bytes = version == 2 ? 6 : 4;
  p.levels.reserve(level_count);
  for (std::uint32_t l = 0; l < level_count; ++l) {
    PeakLevel level;
    std::uint32_t buckets = 0;
    if (!get(r, level.frames_per_bucket) || !get(r, buckets)) return io();
    if (level.frames_per_bucket == 0) return corrupt();
    // Two 32-bit counts times six can pass 2^64, so the product is taken in 128 bits. A version 2
    // level of 100 buckets in stereo needs 1,200 bytes, and nothing is resized before that many
    // are known to remain.
    const unsigned __int128 need = static_cast<unsigned __int128>(buckets) * bucket_bytes * p.channels;
    if (need > r.remaining()) return corrupt();
    level.channels.resize(p.channels);
    for (auto& ch : level.channels) {
      ch.resize(buckets);
      for (PeakBucket& b : ch) {
        if (!get(r, b.min) || !get(r, b.max)) return io();
        if (version == 2 && !get(r, b.rms)) return io();
      }
    }
    p.levels.push_back(std::move(level));
  }
  return p;
}

// Appends to `out` and writes version 2 whatever version the peaks were read from. The 32 bytes
// are magic, version, sample rate, channels, total frames and level count; each level adds 8 for
// its two numbers and 6 for each bucket. Every level must hold p.channels lists, since the reader
// takes the number of lists from the block's header.
void write_peaks(const WaveformPeaks& p, std::vector<std::byte>& out) {
  std::size_t total = 32;
  for (const PeakLevel& level : p.levels) {
    total += 8;
    for (const auto& ch : level.channels) total += 6 * ch.size();
  }
  out.reserve(out.size() + total);
  out.insert(out.end(), reinterpret_cast<const std::byte*>(kPeaksMagic),
             reinterpret_cast<const std::byte*>(kPeaksMagic) + 8);
  put<std::uint32_t>(out, 2);
  put(out, p.sample_rate);
  put(out, p.channels);
  put(out, p.total_frames);
  put(out, static_cast<std::uint32_t>(p.levels.size()));
  for (const PeakLevel& level : p.levels) {
    put(out, level.frames_per_bucket);
    // One bucket count stands for the whole level, so all its channels must have lists of the same
    // length.
    put(out, static_cast<std::uint32_t>(level.channels.empty() ? 0 : level.channels[0].size()));
    for (const auto& ch : level.channels) {
      // Six bytes a bucket, a level of an hour holds millions: staged through a small
      // buffer into the room reserved above, so the output is written (and faulted in)
      // once.
      std::byte chunk[6 * 4096];
      std::size_t used = 0;
      for (const PeakBucket& b : ch) {
        std::memcpy(chunk + used, &b.min, 2);
        std::memcpy(chunk + used + 2, &b.max, 2);
        std::memcpy(chunk + used + 4, &b.rms, 2);
        used += 6;
        // The chunk's size is a multiple of six, so a full chunk is hit exactly and no bucket is
        // split.
        if (used == sizeof chunk) {
          out.insert(out.end(), chunk, chunk + used);
          used = 0;
        }
      }
      out.insert(out.end(), chunk, chunk + used);
    }
  }
}

// Any failure gives nothing, which the caller treats as a reason to rebuild. Once `r` exists it
// owns the stream, and with it the descriptor, so the later returns need no close of their own.
std::optional<SourceAnalysis> read_analysis_file(const fs::path& path) {
  // Opened without blocking and checked to be a regular file, so a pipe or device put
  // in its place can neither hang nor feed the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return std::nullopt;
  }
  FileByteReader r(f, static_cast<std::uint64_t>(st.st_size));
  std::byte magic[8];
  std::uint32_t version = 0;
  std::uint8_t has_loudness = 0;
  float loudness = 0.0f;
  if (!r.read(magic) || std::memcmp(magic, kContainerMagic, 8) != 0) return std::nullopt;
  if (!get(r, version) || version != 1) return std::nullopt;
  if (!get(r, has_loudness) || !get(r, loudness)) return std::nullopt;
  auto peaks = read_peaks(r);
  if (!peaks) return std::nullopt;
  SourceAnalysis a;
  a.peaks = std::move(*peaks);
  // The float is in the file even when there is no loudness, so the flag alone decides whether it
  // counts.
  if (has_loudness == 1) a.loudness_lufs = loudness;
  return a;
}

std::vector<std::byte> write_analysis_file(const SourceAnalysis& a) {
  std::vector<std::byte> out;
  out.insert(out.end(), reinterpret_cast<const std::byte*>(kContainerMagic),
             reinterpret_cast<const std::byte*>(kContainerMagic) + 8);
  put<std::uint32_t>(out, 1);
  put<std::uint8_t>(out, a.loudness_lufs ? 1 : 0);
  put<float>(out, a.loudness_lufs.value_or(0.0f));
  write_peaks(a.peaks, out);
  return out;
}

namespace {

PeakLevel empty_finest_level(std::uint32_t channels, std::uint64_t frames) {
  PeakLevel level0{64, std::vector<std::vector<PeakBucket>>(channels)};
  // Rounds up so a partial bucket gets its place: 130 frames make 3 buckets, the last covering 2
  // frames.
  for (auto& ch : level0.channels) ch.resize((frames + 63) / 64);
  return level0;
}

// Buckets [first, last) of the finest level. One pass over the frames for all
// channels; a channel's samples stop at the first one past the count. The squares are
// summed as integers: each partial sum of up to 64 squares of 16-bit samples is below
// 2^53, so it is the same number a sum of doubles in frame order gives.
void fill_finest_buckets(std::span<const std::int16_t> samples, std::size_t sample_count, std::uint32_t channels,
                         std::uint64_t frames, std::uint64_t first, std::uint64_t last, PeakLevel& level0) {
  struct Running {
    std::int16_t lo = 0, hi = 0;
    std::int64_t sum = 0;
    std::uint64_t n = 0;
  };
  std::vector<Running> run(channels);
  for (std::uint64_t j = first; j < last; ++j) {
    const std::uint64_t from = 64 * j;
    const std::uint64_t to = std::min(from + 64, frames);
    // The quick path needs stereo, a full 64 frames and every one of their samples present, since
    // it reads 128 values with no further checks. Other buckets take the general path below.
    if (channels == 2 && to == from + 64 && 2 * to <= sample_count) {
      const std::int16_t* s = samples.data() + 2 * from;
      std::int16_t lo0 = s[0], hi0 = s[0], lo1 = s[1], hi1 = s[1];
      std::int64_t q0 = 0, q1 = 0;
      for (int f = 0; f < 64; ++f) {
        const std::int16_t a = s[2 * f], b = s[2 * f + 1];
        lo0 = std::min(lo0, a);
        hi0 = std::max(hi0, a);
        lo1 = std::min(lo1, b);
        hi1 = std::max(hi1, b);
        // The largest square, of -32,768, is 2^30 and fits 32 bits; only the sum needs the wider
        // type.
        q0 += static_cast<std::int32_t>(a) * a;
        q1 += static_cast<std::int32_t>(b) * b;
      }
      level0.channels[0][j] = PeakBucket{lo0, hi0, rms_from_sum(static_cast<double>(q0), 64)};
      level0.channels[1][j] = PeakBucket{lo1, hi1, rms_from_sum(static_cast<double>(q1), 64)};
      continue;
    }
    // A channel that gets no samples in this bucket keeps these zeros, and its count of 0 makes
    // the RMS 0 as well.
    std::fill(run.begin(), run.end(), Running{});
    for (std::uint64_t f = from; f < to; ++f) {
      const std::uint64_t first_sample = f * channels;
      if (first_sample >= sample_count) break;
      for (std::uint32_t c = 0; c < channels; ++c) {
        const std::uint64_t idx = first_sample + c;
        // The count may end inside a frame: with 5 stereo samples, the third frame gives its one
        // sample to the first channel and none to the second.
        if (idx >= sample_count) break;
        const std::int16_t v = samples[idx];
        Running& r = run[c];
        if (r.n == 0) {
          r.lo = r.hi = v;
        } else {
          r.lo = std::min(r.lo, v);
          r.hi = std::max(r.hi, v);
        }
        r.sum += static_cast<std::int32_t>(v) * v;
        ++r.n;
      }
    }
    for (std::uint32_t c = 0; c < channels; ++c)
      level0.channels[c][j] = PeakBucket{run[c].lo, run[c].hi, rms_from_sum(static_cast<double>(run[c].sum), run[c].n)};
  }
}

// The coarser levels, each merging four buckets of the one below.
void add_coarser_levels(WaveformPeaks& p) {
  for (int k = 1; k < kPeakLevels; ++k) {
    // Needs the finest level to be in the list already. The reference is fetched afresh on each
    // round because the push at the end of a round may move the levels.
    const PeakLevel& below = p.levels.back();
    PeakLevel level{below.frames_per_bucket * 4, std::vector<std::vector<PeakBucket>>(p.channels)};
    for (std::uint32_t c = 0; c < p.channels; ++c) {
      const auto& src = below.channels[c];
      // Rounded up, so 5 buckets become 2, the second made from a single one. Frames per bucket go
      // 64, 256, 1,024 and so on.
      const std::size_t count = (src.size() + 3) / 4;
      level.channels[c].resize(count);
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t from = 4 * j;
        level.channels[c][j] = merge(std::span(src).subspan(from, std::min<std::size_t>(4, src.size() - from)));
      }
    }
    p.levels.push_back(std::move(level));
  }
}

}  // namespace

// `frames` sets the length of the result and `sample_count` how much audio is read, after being
// cut to the span's size. If the samples run out first, the remaining buckets stay silent. Zero
// channels are refused, because the bucket count is taken from the first channel.
WaveformPeaks build_waveform_peaks(std::span<const std::int16_t> samples, std::size_t sample_count,
                                   std::uint32_t sample_rate, std::uint32_t channels, std::uint64_t frames) {
  if (channels == 0) core::contract_violation("channels must be > 0");
  sample_count = std::min(sample_count, samples.size());
  WaveformPeaks p{sample_rate, channels, frames, {}};
  p.levels.reserve(kPeakLevels);
  PeakLevel level0 = empty_finest_level(channels, frames);
  fill_finest_buckets(samples, sample_count, channels, frames, 0, level0.channels[0].size(), level0);
  p.levels.push_back(std::move(level0));
  add_coarser_levels(p);
  return p;
}

// An empty range, no columns or a source of no frames gives an empty vector, while a start past
// the end gives the full number of blank columns. A channel number too high falls back to the last
// channel. An end past the source is cut first, so the columns divide only the frames that exist.
std::vector<PeakBucket> peaks_to_columns(const WaveformPeaks& p, std::size_t channel, std::uint64_t start,
                                         std::uint64_t end, std::size_t columns) {
  if (start >= end || columns == 0 || p.total_frames == 0) return {};
  std::vector<PeakBucket> out(columns);
  if (start >= p.total_frames || p.channels == 0 || p.levels.empty()) return out;
  const std::size_t ch = std::min<std::size_t>(channel, p.channels - 1);
  const double g = static_cast<double>(std::min(end, p.total_frames) - start) / static_cast<double>(columns);

  // Picks the coarsest level whose buckets are no wider than a column: 48,000 frames over 100
  // columns are 480 a column, which selects 256 and not 1,024. If even the finest is too wide, the
  // first level in the list is used.
  std::size_t chosen = 0;
  std::uint32_t best = 0;
  for (std::size_t l = 0; l < p.levels.size(); ++l) {
    const std::uint32_t fpb = p.levels[l].frames_per_bucket;
    if (fpb != 0 && static_cast<double>(fpb) <= g && fpb > best) {
      best = fpb;
      chosen = l;
    }
  }
  const PeakLevel& level = p.levels[chosen];
  if (level.frames_per_bucket == 0 || ch >= level.channels.size()) return out;
  const auto& buckets = level.channels[ch];
  const double fpb = static_cast<double>(level.frames_per_bucket);
  const double count = static_cast<double>(buckets.size());
  for (std::size_t i = 0; i < columns; ++i) {
    const double at = static_cast<double>(i) * g + static_cast<double>(start);
    // At 480 frames a column and 256 a bucket, column 1 runs from 480 to 960 and takes buckets 1
    // to 3. Column 2 starts at bucket 3 again, so a bucket across the border shows in both and no
    // peak falls between columns.
    const double first_d = std::floor(at / fpb);
    if (first_d >= count) continue;
    const auto first = static_cast<std::size_t>(first_d);
    double last_d = std::ceil((at + g) / fpb);
    // At least one bucket is taken, so when zoomed in closer than the buckets, neighbouring
    // columns repeat the same one. The upper limit keeps the range inside the list.
    last_d = std::min(std::max(last_d, first_d + 1.0), count);
    const auto last = static_cast<std::size_t>(last_d);
    out[i] = merge(std::span(buckets).subspan(first, last - first));
  }
  return out;
}

namespace {

SourceAnalysis build_analysis(const audio::AudioBuffer& pcm) {
  const auto samples = pcm.samples();
  const auto channels = static_cast<std::uint32_t>(pcm.channels());
  // The buffer must have at least one channel, and samples beyond the last whole frame are not
  // counted.
  const std::uint64_t frames = samples.size() / channels;
  // One pass in pieces: each piece is measured and summarised while it is in the
  // processor's cache, then the pages of a mapped cache file behind it are given back,
  // so an hour-long source is never resident whole. The meter gives the same report
  // for any split into pushes, and the pieces end on bucket boundaries.
  constexpr std::uint64_t kPieceFrames = 64 * 4096;
  audio::LoudnessMeter meter(core::kMixSampleRate, channels);
  WaveformPeaks peaks{core::kMixSampleRate, channels, frames, {}};
  peaks.levels.reserve(kPeakLevels);
  PeakLevel level0 = empty_finest_level(channels, frames);
  for (std::uint64_t f = 0; f < frames; f += kPieceFrames) {
    const std::uint64_t n = std::min(kPieceFrames, frames - f);
    meter.push_interleaved_i16(samples.data() + f * channels, n * channels);
    // f is a multiple of 64, so f / 64 is exact and pieces never share a bucket. Rounding up
    // matters only for the last piece, which may end in a partial bucket.
    fill_finest_buckets(samples, samples.size(), channels, frames, f / 64, (f + n + 63) / 64, level0);
    // Must come after both the meter and the buckets have read the piece. The last piece also
    // gives back any samples beyond the last whole frame.
    pcm.release_samples(f * channels, f + n == frames ? samples.size() - f * channels : n * channels);
  }
  peaks.levels.push_back(std::move(level0));
  add_coarser_levels(peaks);
  SourceAnalysis a;
  a.loudness_lufs = audio::as_heard(std::move(meter).report(), channels, 2).integrated_lufs;
  a.peaks = std::move(peaks);
  return a;
}

}  // namespace

// Without a cache key the analysis is built and returned but not stored. Otherwise the file found
// under the key is used if it fits, or replaced by a new one; a failed write does not affect the
// result.
SourceAnalysis load_or_build_analysis(const fs::path& source, const audio::AudioBuffer& pcm,
                                      const fs::path& cache_root) {
  auto base = cache_entry_base(source, cache_root);
  if (!base) return build_analysis(pcm);
  const fs::path path = base->root / (base->key + ".analysis");
  // A readable file is still refused when its frame or channel count differs from the audio in
  // hand, since its buckets would then describe other samples.
  if (auto read = read_analysis_file(path); read && read->peaks.total_frames == pcm.samples().size() / pcm.channels() &&
                                            read->peaks.channels == pcm.channels())
    return std::move(*read);
  SourceAnalysis built = build_analysis(pcm);
  const auto bytes = write_analysis_file(built);
  (void)platform::write_file_atomically(path, std::span<const std::byte>(bytes));  // retried at the next ingest
  return built;
}

SourceAnalysis load_or_build_analysis(const fs::path& source, const audio::AudioBuffer& pcm) {
  return load_or_build_analysis(source, pcm, core::settings::cache_root());
}

}  // namespace quarn::ingest
