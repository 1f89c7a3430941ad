/*
 * Stores decoded audio as a pair of files: raw 16-bit samples and a small JSON header that
 * describes them. For writing, PcmSampleWriter goes through create, write and finish, while
 * write_pcm_header_file saves the header. For reading, read_pcm_header_file yields the counts and
 * read_pcm_file checks the file length against the expected sample count before handing out an
 * AudioBuffer. Failures come back as PcmCacheError, whose kind separates system errors, bad
 * headers and wrong lengths.
 */
#include "quarn/audio/pcm_file.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/platform/read_file.hpp"

namespace fs = std::filesystem;

namespace quarn::audio {

// Samples go to disk and come back as plain memory with no byte swapping, so a big-endian build
// would misread them.
static_assert(std::endian::native == std::endian::little, "PCM cache files are little-endian");

namespace {

namespace json = core::json;

// A header is a few dozen bytes; anything far larger is not one of ours.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// The order is shared by three users: HeaderField indexes it, RecordReader reports fields by it,
// and the array form of the header stores its elements in it. Change the names and the enum
// together.
constexpr std::string_view kHeaderKeys[] = {"sample_rate", "channels", "total_frames", "total_samples", "byte_size"};
enum HeaderField : std::size_t { kSampleRate, kChannels, kTotalFrames, kTotalSamples, kByteSize };

// The action completes the phrase "could not ..." in PcmCacheError::message, so it has to start
// with a verb, as in "open PCM cache".
std::unexpected<PcmCacheError> io_error(std::string text, std::string_view action) {
  return std::unexpected(PcmCacheError{.kind = PcmCacheError::Kind::Io, .detail = std::move(text), .action = action});
}

std::unexpected<PcmCacheError> header_error(const json::ReadError& e) {
  return std::unexpected(PcmCacheError{.kind = PcmCacheError::Kind::Header, .detail = e.message()});
}

// One field into the header; the same for both record forms.
[[nodiscard]] std::optional<json::ReadError> read_header_field(PcmCacheHeader& h, std::size_t field,
                                                               const json::Value& v) {
  // The rate and channel count are 32-bit in the header, the three totals 64-bit, hence the two
  // readers.
  if (field == kSampleRate || field == kChannels) {
    auto n = json::read_u32(v);
    if (!n) return n.error();
    (field == kSampleRate ? h.sample_rate : h.channels) = *n;
    return std::nullopt;
  }
  auto n = json::read_u64(v);
  if (!n) return n.error();
  (field == kTotalFrames ? h.total_frames : field == kTotalSamples ? h.total_samples : h.byte_size) = *n;
  return std::nullopt;
}

// Fields may come in any order, since next gives the index of the key just read. The loop alone
// would accept an object with keys left out, so require_all has to follow it.
[[nodiscard]] std::expected<PcmCacheHeader, json::ReadError> header_from_object(const json::Value& object) {
  json::RecordReader fields(object, kHeaderKeys);
  PcmCacheHeader h;
  for (;;) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    if (auto e = read_header_field(h, *f, fields.value())) return std::unexpected(*e);
  }
  if (auto e = fields.require_all()) return std::unexpected(*e);
  return h;
}

// Here the position alone decides the field: element 0 is the sample rate and element 4 the byte
// size. On a short array, the error carries the index at which the elements ran out.
[[nodiscard]] std::expected<PcmCacheHeader, json::ReadError> header_from_array(const json::Value& array) {
  json::ArrayReader elements(array, "struct PcmCacheHeader with 5 elements");
  PcmCacheHeader h;
  for (std::size_t field = 0; field < std::size(kHeaderKeys); ++field) {
    const json::Value* e = elements.next();
    if (!e) return std::unexpected(elements.too_short(field));
    if (auto err = read_header_field(h, field, *e)) return std::unexpected(*err);
  }
  if (auto err = elements.finish()) return std::unexpected(*err);
  return h;
}

// Where no private copy can be made, the samples are read into memory: slower to
// open, but still out of another program's reach.
[[nodiscard]] std::expected<AudioBuffer, PcmCacheError> read_into_memory(const fs::path& path,
                                                                         std::uint64_t expected_samples,
                                                                         std::uint64_t channels) {
  // O_NONBLOCK keeps the open from hanging if the path turns out to be a FIFO with no writer; it
  // makes no difference for a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return io_error(std::strerror(errno), "open PCM cache");
  // read_pcm_file has already matched the file size to this count, so the allocation is no larger
  // than the file was, and doubling the count below cannot wrap.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(expected_samples));
  auto* bytes = reinterpret_cast<char*>(samples.data());
  const std::uint64_t want = expected_samples * 2;
  std::uint64_t got = 0;
  // pread may return less than asked for, so the loop continues from got until all bytes are in.
  // An interrupted call is simply repeated.
  while (got < want) {
    const ssize_t r = ::pread(fd, bytes + got, static_cast<std::size_t>(want - got), static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return io_error(std::strerror(err), "read PCM cache");
    }
    // End of file before want bytes means the file shrank after its size was taken; the length
    // check below reports it.
    if (r == 0) break;
    got += static_cast<std::uint64_t>(r);
  }
  ::close(fd);
  if (got != want)
    return std::unexpected(PcmCacheError{.kind = PcmCacheError::Kind::LengthMismatch, .expected = want, .actual = got});
  return AudioBuffer::from_pcm(std::move(samples), channels);
}

}  // namespace

// The key "abc" gives "abc.pcm" for the samples and "abc.pcm.json" for the header.
PcmFileNames pcm_file_names(std::string_view key) {
  return {fmt::format("{}.pcm", key), fmt::format("{}.pcm.json", key)};
}

// The process id keeps two processes that build the same key from writing to the same files: key
// "abc" in process 42 gives "abc.part-42.pcm".
PcmFileNames pcm_part_file_names(std::string_view key, long pid) {
  return {fmt::format("{}.part-{}.pcm", key, pid), fmt::format("{}.part-{}.pcm.json", key, pid)};
}

// Derives the totals so that they agree with each other, counting zero channels as one. 48000
// stereo frames give 96000 samples and, at two bytes each, 192000 bytes.
PcmCacheHeader PcmCacheHeader::create(std::uint32_t sample_rate, std::uint32_t channels, std::uint64_t frames) {
  PcmCacheHeader h;
  h.sample_rate = sample_rate;
  h.channels = channels == 0 ? 1 : channels;
  h.total_frames = frames;
  h.total_samples = frames * h.channels;
  h.byte_size = h.total_samples * 2;
  return h;
}

// Takes its key names from kHeaderKeys, the table the reader matches against, so both sides stay
// in step.
std::string PcmCacheHeader::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key(kHeaderKeys[kSampleRate]);
  w.u64(sample_rate);
  w.key(kHeaderKeys[kChannels]);
  w.u64(channels);
  w.key(kHeaderKeys[kTotalFrames]);
  w.u64(total_frames);
  w.key(kHeaderKeys[kTotalSamples]);
  w.u64(total_samples);
  w.key(kHeaderKeys[kByteSize]);
  w.u64(byte_size);
  w.end_object();
  return std::move(w).take();
}

std::string PcmCacheError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("could not {}: {}", action, detail);
    case Kind::Header: return fmt::format("invalid PCM cache header: {}", detail);
    case Kind::LengthMismatch: return fmt::format("PCM cache is {} bytes, its header says {}", actual, expected);
  }
  // Reached only if kind holds none of the values handled above.
  return {};
}

std::string error_to_string(const PcmCacheError& error) { return error.message(); }

// A file that cannot be read, or exceeds the size limit, gives an Io error; text that does not
// parse or lacks the right fields gives a Header error. The record may be an object or an array.
[[nodiscard]] std::expected<PcmCacheHeader, PcmCacheError> read_pcm_header_file(const fs::path& path) {
  auto text = platform::read_whole_file(path, kMaxHeaderBytes);
  if (!text) return io_error(text.error().code.message(), "read PCM cache header");
  auto value = json::parse_in_file_order(*text);
  if (!value) return header_error(value.error());
  auto header =
      json::read_record<PcmCacheHeader>(*value, "struct PcmCacheHeader", header_from_object, header_from_array);
  if (!header) return header_error(header.error());
  return *header;
}

[[nodiscard]] std::expected<void, PcmCacheError> write_pcm_header_file(const PcmCacheHeader& header,
                                                                       const fs::path& path) {
  constexpr std::string_view kAction = "write PCM cache header";
  const std::string text = header.to_json();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return io_error(std::strerror(errno), kAction);
  // The order matters: fflush moves the stdio buffer to the system and fsync then moves it to the
  // disk. The chain stops at the first failure, so errno still belongs to that step.
  const bool wrote =
      std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  const int err = errno;
  // Closes on failure too, so the handle is released on every path; an earlier write error takes
  // precedence over a close error.
  const bool closed = std::fclose(f) == 0;
  if (!wrote) return io_error(std::strerror(err), kAction);
  if (!closed) return io_error(std::strerror(errno), kAction);
  return {};
}

[[nodiscard]] std::expected<AudioBuffer, PcmCacheError> read_pcm_file(const fs::path& path,
                                                                      std::uint64_t expected_samples,
                                                                      std::uint64_t channels) {
  std::error_code ec;
  // Comparing sizes first rejects a truncated or foreign file before any copy is made.
  const std::uintmax_t actual = fs::file_size(path, ec);
  if (ec) return io_error(ec.message(), "open PCM cache");
  // A header claiming more than 2^63 samples cannot match any file; saturate the
  // byte count rather than let it wrap into a plausible size.
  const std::uint64_t expected_bytes = expected_samples > std::numeric_limits<std::uint64_t>::max() / 2
                                           ? std::numeric_limits<std::uint64_t>::max()
                                           : expected_samples * 2;
  if (actual != expected_bytes) {
    return std::unexpected(
        PcmCacheError{.kind = PcmCacheError::Kind::LengthMismatch, .expected = expected_bytes, .actual = actual});
  }
  // A private copy, so that whatever another program does to the cache file later
  // cannot fault a read of the samples; the program's own rebuilds never write over
  // a pair but publish a new one by renaming.
  auto map = platform::MappedFile::open_private_copy(path, path.parent_path());
  if (!map) {
    // Only a missing ability to make the copy leads to the slower path; other failures are
    // reported as they are.
    if (map.error().copy_unavailable) return read_into_memory(path, expected_samples, channels);
    return io_error(map.error().message(), "open PCM cache");
  }
  // The file may have changed between the two looks; the copy is what counts.
  if (map->size() != expected_bytes)
    return std::unexpected(
        PcmCacheError{.kind = PcmCacheError::Kind::LengthMismatch, .expected = expected_bytes, .actual = map->size()});
  // from_map is given a byte count, whereas read_into_memory takes the number of samples.
  return AudioBuffer::from_map(std::move(*map), expected_bytes, channels);
}

PcmSampleWriter::PcmSampleWriter(std::FILE* file, std::unique_ptr<char[]> buffer) noexcept
    : file_(file), buffer_(std::move(buffer)) {}

// Clears the source's file_ so that only one destructor closes the stream. The heap buffer keeps
// its address, so the pointer that stdio holds stays good.
PcmSampleWriter::PcmSampleWriter(PcmSampleWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), buffer_(std::move(other.buffer_)) {}

// Covers a writer dropped without finish. Closing here still flushes into buffer_, which is
// destroyed only after this body, but errors are lost.
PcmSampleWriter::~PcmSampleWriter() {
  if (file_) std::fclose(file_);
}

std::expected<PcmSampleWriter, PcmCacheError> PcmSampleWriter::create(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return io_error(std::strerror(errno), "write PCM cache");
  // Large writes: an hour of stereo is 691 MB, and each write call costs its own
  // trip through the file system besides the copy.
  auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBuffer);
  // Has to come before the first write to the stream, and the buffer must outlive the stream,
  // which is why the writer owns both.
  std::setvbuf(f, buffer.get(), _IOFBF, kWriteBuffer);
  return PcmSampleWriter(f, std::move(buffer));
}

// Must not be called after finish or on a moved-from writer, as file_ is null then. Success may
// only mean that the samples reached the buffer; a full disk can first show up in finish.
std::expected<void, PcmCacheError> PcmSampleWriter::write(std::span<const std::int16_t> samples) {
  if (samples.empty()) return {};
  if (std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file_) != samples.size())
    return io_error(std::strerror(errno), "write PCM cache");
  return {};
}

// Call once, after the last write. Ownership of the stream is given up first, so whichever way
// this returns, the destructor will not close it again.
std::expected<void, PcmCacheError> PcmSampleWriter::finish() {
  std::FILE* f = std::exchange(file_, nullptr);
  if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
    const int err = errno;
    std::fclose(f);
    return io_error(std::strerror(err), "write PCM cache");
  }
  if (std::fclose(f) != 0) return io_error(std::strerror(errno), "write PCM cache");
  return {};
}

}  // namespace quarn::audio
