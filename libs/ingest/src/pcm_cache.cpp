/*
 * Turns a media source into a pair of cache files, raw samples plus a header, and serves that PCM
 * whole or in pieces. Both readers derive the same key from the source, take the lock for that key
 * and accept an existing pair when it has the mix rate and one or two channels. A miss decodes
 * through a SampleSink into part files, which are then renamed into place. The piecewise reader
 * lets go of the lock before it reads, and falls back to the loader, which takes it again.
 * decode_audio_bytes uses the same decoder with a sink in memory and no cache files.
 */
#include "quarn/ingest/pcm_cache.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "audio_decoder.hpp"
#include "key_lock.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "remove_quietly.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

std::string AudioDecodeError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", detail);
    case Kind::Decode: return fmt::format("FFmpeg decode error: {}", detail);
    case Kind::Json: return fmt::format("JSON error: {}", detail);
    case Kind::NoAudioTrack: return fmt::format("No audio track found in file: {}", detail);
  }
  return detail;
}

// For NoAudioTrack the detail names the file instead of an underlying error, so there is no cause
// to report.
std::optional<AudioDecodeError::Cause> AudioDecodeError::cause() const {
  if (kind == Kind::NoAudioTrack) return std::nullopt;
  return Cause{detail};
}

// The kind selects which member holds the payload; the others keep their defaults and must not be
// read.
std::string PcmCacheLoadError::message() const {
  switch (kind) {
    case Kind::CacheKey: return key.message();
    case Kind::Decode: return fmt::format("Audio decode failed: {}", decode.message());
    case Kind::UnexpectedFormat:
      return fmt::format("expected {}Hz mono or stereo PCM, ingest produced {}Hz {}-channel", core::kMixSampleRate,
                         sample_rate, channels);
    case Kind::Publish: return code.message();
    case Kind::Cache: return cache.message();
  }
  return {};
}

namespace {

// The overloads pair each step's error type with its kind, so a caller can return load_error(x)
// without setting the two separately and letting them disagree.
std::unexpected<PcmCacheLoadError> load_error(PcmCacheLoadError e) { return std::unexpected(std::move(e)); }
std::unexpected<PcmCacheLoadError> load_error(CacheKeyError e) {
  return load_error(PcmCacheLoadError{.kind = PcmCacheLoadError::Kind::CacheKey, .key = std::move(e)});
}
std::unexpected<PcmCacheLoadError> load_error(AudioDecodeError e) {
  return load_error(PcmCacheLoadError{.kind = PcmCacheLoadError::Kind::Decode, .decode = std::move(e)});
}
std::unexpected<PcmCacheLoadError> load_error(audio::PcmCacheError e) {
  return load_error(PcmCacheLoadError{.kind = PcmCacheLoadError::Kind::Cache, .cache = std::move(e)});
}
std::unexpected<PcmCacheLoadError> publish_error(std::error_code code) {
  return load_error(PcmCacheLoadError{.kind = PcmCacheLoadError::Kind::Publish, .code = code});
}

[[nodiscard]] AudioDecodeError io_error(std::string text) { return {AudioDecodeError::Kind::Io, std::move(text)}; }

// For an Io error the bare detail is enough, because AudioDecodeError::message() adds its own I/O
// prefix. Other kinds are flattened to their full message, since their numbers have no place in an
// AudioDecodeError.
[[nodiscard]] AudioDecodeError io_error(const audio::PcmCacheError& e) {
  if (e.kind == audio::PcmCacheError::Kind::Io) return io_error(e.detail);
  return io_error(e.message());
}

// Streams decoded samples to disk as they arrive, so a long source need not fit in memory. close()
// has to follow the last write, because errors from finishing the file are reported there.
class SampleFileSink final : public SampleSink {
 public:
  explicit SampleFileSink(audio::PcmSampleWriter writer) : writer_(std::move(writer)) {}

  [[nodiscard]] std::expected<void, AudioDecodeError> write(std::span<const std::int16_t> samples) override {
    if (auto w = writer_.write(samples); !w) return std::unexpected(io_error(w.error()));
    return {};
  }

  [[nodiscard]] std::expected<void, AudioDecodeError> close() {
    if (auto f = writer_.finish(); !f) return std::unexpected(io_error(f.error()));
    return {};
  }

 private:
  audio::PcmSampleWriter writer_;
};

class MemorySink final : public SampleSink {
 public:
  [[nodiscard]] std::expected<void, AudioDecodeError> write(std::span<const std::int16_t> samples) override {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    return {};
  }
  // Moves the samples out, so it is meant to be called once, after decoding has ended.
  std::vector<std::int16_t> take() { return std::move(samples_); }

 private:
  std::vector<std::int16_t> samples_;
};

}  // namespace

// Writes both part files and returns the header describing them. On failure it may leave either
// part behind; the caller owns those paths and removes them.
[[nodiscard]] std::expected<PcmCacheHeader, AudioDecodeError> build_pcm_cache(const fs::path& source,
                                                                              const fs::path& part_samples,
                                                                              const fs::path& part_header) {
  auto decoder = AudioDecoder::open_file(source);
  if (!decoder) return std::unexpected(decoder.error());
  auto writer = audio::PcmSampleWriter::create(part_samples);
  if (!writer) return std::unexpected(io_error(writer.error()));
  SampleFileSink sink(std::move(*writer));
  auto result = decoder->decode_into(sink, /*direct_allowed=*/true);
  if (!result) return std::unexpected(result.error());
  // The samples are finished before the header is written, so a write error that shows up late
  // stops the build before a header describes an incomplete file.
  if (auto closed = sink.close(); !closed) return std::unexpected(closed.error());
  const PcmCacheHeader header = PcmCacheHeader::create(result->sample_rate, result->channels, result->frames);
  if (auto w = audio::write_pcm_header_file(header, part_header); !w) return std::unexpected(io_error(w.error()));
  return header;
}

[[nodiscard]] std::expected<DecodedAudio, AudioDecodeError> decode_audio_bytes(std::span<const std::byte> bytes,
                                                                               std::string_view extension_hint) {
  auto decoder = AudioDecoder::open_bytes(bytes, extension_hint);
  if (!decoder) return std::unexpected(decoder.error());
  MemorySink sink;
  auto result = decoder->decode_into(sink, /*direct_allowed=*/true);
  if (!result) return std::unexpected(result.error());
  DecodedAudio out;
  out.samples = sink.take();
  // Audio that decoded to nothing is an empty mono sound.
  const std::uint32_t channels = result->channels == 0 ? 1 : result->channels;
  // The frame count comes from the samples actually collected: 96000 samples in stereo give 48000
  // frames.
  out.header = PcmCacheHeader::create(core::kMixSampleRate, channels, out.samples.size() / channels);
  return out;
}

// Returns the cached pair when it is usable and otherwise builds, publishes and reads back a new
// one. The whole sequence runs under the key's lock, so a second caller for the same source waits
// and then finds the finished pair instead of decoding again.
[[nodiscard]] std::expected<audio::AudioBuffer, PcmCacheLoadError> load_or_build_pcm_cache(const fs::path& source,
                                                                                           const fs::path& cache_root) {
  auto base = cache_entry_base(source, cache_root);
  if (!base) return load_error(base.error());
  const audio::PcmFileNames names = audio::pcm_file_names(base->key);
  const fs::path sample_path = base->root / names.samples;
  const fs::path header_path = base->root / names.header;

  const auto lock_slot = build_lock(base->key + ".pcm");
  std::lock_guard lock(*lock_slot);

  // A header that is absent, unreadable or in another format counts as a miss. Its files can stay,
  // since the renames below replace them.
  if (auto header = audio::read_pcm_header_file(header_path);
      header && header->sample_rate == core::kMixSampleRate && (header->channels == 1 || header->channels == 2)) {
    auto buffer = audio::read_pcm_file(sample_path, header->total_samples, header->channels);
    if (buffer) return std::move(*buffer);
    // The header looked right but the samples could not be read to match it, so both go and the
    // pair is rebuilt from the source.
    remove_quietly(sample_path);
    remove_quietly(header_path);
  }

  // The pid goes into the part names because another process may be building the same key in the
  // same folder.
  const audio::PcmFileNames parts = audio::pcm_part_file_names(base->key, ::getpid());
  const fs::path part_samples = base->root / parts.samples;
  const fs::path part_header = base->root / parts.header;
  auto built = build_pcm_cache(source, part_samples, part_header);
  if (!built) {
    // A build that failed (a full disk among others) must not keep its space.
    remove_quietly(part_samples);
    remove_quietly(part_header);
    (void)log::log_failure("Audio decode failed", built.error());
    return load_error(built.error());
  }
  // The decode itself worked, but a pair in this format would fail the check at the top on every
  // later load, so it is not published.
  if (built->sample_rate != core::kMixSampleRate || (built->channels != 1 && built->channels != 2)) {
    remove_quietly(part_samples);
    remove_quietly(part_header);
    return load_error(PcmCacheLoadError{.kind = PcmCacheLoadError::Kind::UnexpectedFormat,
                                        .sample_rate = built->sample_rate,
                                        .channels = built->channels});
  }
  std::error_code ec;
  // Samples go first because readers start from the header: a stop between the two renames leaves
  // samples without a new header, not a new header that points at nothing.
  fs::rename(part_samples, sample_path, ec);
  if (ec) return publish_error(ec);
  fs::rename(part_header, header_path, ec);
  if (ec) {
    // Without its header the sample file would not be found by a reader, so it is taken back.
    remove_quietly(sample_path);
    return publish_error(ec);
  }
  // The renames survive a power loss only once the folder itself is on disk.
  platform::sync_folder(base->root);
  // The published file is opened through the same size check as a cache hit, so a first load and a
  // later one return the same kind of buffer.
  auto buffer = audio::read_pcm_file(sample_path, built->total_samples, built->channels);
  if (!buffer) return load_error(buffer.error());
  return std::move(*buffer);
}

namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Owns one descriptor and closes it on scope exit. A negative value means nothing is held, which
// lets a failed open be wrapped as well. Copying is deleted because two owners would close the
// same number twice.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Takes the errno value as an argument so that the caller captures it before another call can
// change it.
std::unexpected<PcmCacheLoadError> read_failure(int code) {
  return load_error(audio::PcmCacheError{
      .kind = audio::PcmCacheError::Kind::Io, .detail = std::strerror(code), .action = "read PCM cache"});
}

// The body's bytes from start to end through one buffer. Another program cutting
// the file short ends this with an error, where a map would fault.
std::expected<void, PcmCacheLoadError> read_body(int fd, const PcmCacheHeader& header, const PcmPieceFn& piece) {
  const std::size_t frame_bytes = 2 * static_cast<std::size_t>(header.channels);
  // Rounds the piece down to whole frames, so that a frame is not split between two callbacks. In
  // stereo a frame is 4 bytes, and 1048576 bytes hold 262144 frames. The channel count must not be
  // zero here; the caller has checked for 1 or 2.
  const std::size_t piece_bytes = kPieceBytes / frame_bytes * frame_bytes;
  std::vector<std::int16_t> buffer(piece_bytes / 2);
  const std::uint64_t total = header.total_samples * 2;
  std::uint64_t at = 0;
  while (at < total) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece_bytes, total - at));
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(buffer.data());
    // pread may return fewer bytes than asked for, so the piece is filled in a loop before it is
    // handed on. Offsets are explicit, and the descriptor's own position plays no part.
    while (got < want) {
      const ssize_t r = ::pread(fd, bytes + got, want - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return read_failure(errno);
      // End of file before the promised total means the file shrank after its size was checked.
      // The error carries the bytes actually reached.
      if (r == 0)
        return load_error(audio::PcmCacheError{
            .kind = audio::PcmCacheError::Kind::LengthMismatch, .expected = total, .actual = at + got});
      got += static_cast<std::size_t>(r);
    }
    // The span points into the buffer that the next round overwrites, so the callback must copy
    // whatever it wants to keep.
    piece(std::span<const std::int16_t>(buffer.data(), want / 2), header);
    at += want;
  }
  return {};
}

}  // namespace

// Hands the PCM to the callback in order, in pieces of at most 1 MiB, and returns the header that
// describes them. Pieces may already have been delivered when an error is returned, so a caller
// has to discard partial results on failure.
std::expected<PcmCacheHeader, PcmCacheLoadError> read_pcm_cache_in_pieces(const fs::path& source,
                                                                          const fs::path& cache_root,
                                                                          const PcmPieceFn& piece) {
  auto base = cache_entry_base(source, cache_root);
  if (!base) return load_error(base.error());
  const audio::PcmFileNames names = audio::pcm_file_names(base->key);
  std::optional<PcmCacheHeader> valid;
  int fd = -1;
  {
    // A pair is published samples first; under the lock no build is midway.
    const auto lock_slot = build_lock(base->key + ".pcm");
    std::lock_guard lock(*lock_slot);
    auto header = audio::read_pcm_header_file(base->root / names.header);
    // The limit on total_samples keeps the doubling below, and the one in read_body, from
    // wrapping.
    if (header && header->sample_rate == core::kMixSampleRate && (header->channels == 1 || header->channels == 2) &&
        header->total_samples <= std::numeric_limits<std::uint64_t>::max() / 2) {
      // O_NONBLOCK keeps the open from hanging, with the lock held, if the path is a FIFO; the
      // S_ISREG check then turns such a file away.
      fd = ::open((base->root / names.samples).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<std::uint64_t>(st.st_size) == header->total_samples * 2)
        valid = *header;
    }
  }
  // Takes over the descriptor even when validation failed, so it is closed on each path. The lock
  // is already released: a rename that replaces the path leaves this descriptor on the old file,
  // and the loader below can take the same lock.
  const Fd body(fd);
  if (valid) {
    // A read error is returned without a rebuild, because starting over would give the callback
    // the first pieces twice.
    if (auto read = read_body(body.get(), *valid, piece); !read) return std::unexpected(read.error());
    return *valid;
  }
  // Missing or unusable: the loader rebuilds it, and the new pair is read as a whole.
  auto buffer = load_or_build_pcm_cache(source, cache_root);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  const auto samples = buffer->samples();
  const auto channels = static_cast<std::uint32_t>(buffer->channels());
  const PcmCacheHeader header = PcmCacheHeader::create(core::kMixSampleRate, channels, buffer->frames());
  // The step counts samples, not bytes, and is a multiple of the channel count: 524288 for mono
  // and for stereo.
  const std::size_t step = kPieceBytes / 2 / channels * channels;
  for (std::size_t at = 0; at < samples.size(); at += step)
    piece(samples.subspan(at, std::min(step, samples.size() - at)), header);
  return header;
}

[[nodiscard]] std::expected<audio::AudioBuffer, PcmCacheLoadError> load_or_build_pcm_cache(const fs::path& source) {
  return load_or_build_pcm_cache(source, core::settings::cache_root());
}

}  // namespace quarn::ingest
