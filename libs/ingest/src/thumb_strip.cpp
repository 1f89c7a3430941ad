/*
 * Reads and writes a single-file strip of thumbnails: a fixed header, a table of offsets, then the
 * encoded frames back to back. Opening maps the file and checks header and table once, and the
 * lookups by index or time then rely on those checks. Writing produces the same layout through a
 * small buffer that remembers its first error. Two JPEG walkers stand beside the format, one
 * cutting a stream of concatenated images into frames and one finding the pixel size of a single
 * image.
 */
#include "quarn/ingest/thumb_strip.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "thumb_strip_io.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

std::string ThumbStripError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", detail);
    case Kind::InvalidMagic: return "invalid thumbnail strip magic: expected 'QUARTHMB'";
    case Kind::UnsupportedVersion: return fmt::format("unsupported thumbnail strip version: {}", version);
    case Kind::Corrupt: return "thumbnail strip is truncated or its offset table is corrupt";
    case Kind::NoFrames: return fmt::format("ffmpeg produced no thumbnails for {}", detail);
    case Kind::FfmpegFailed:
      // A run that ended by a signal has no exit code.
      return fmt::format("ffmpeg thumbnail extraction failed with exit code {}: {}",
                         exit_code ? fmt::format("{}", *exit_code) : std::string("none"), stderr_text);
  }
  return {};
}

std::optional<ThumbStripError::Cause> ThumbStripError::cause() const {
  if (kind != Kind::Io) return std::nullopt;
  return Cause{detail};
}

namespace {

constexpr std::array<std::byte, 8> kMagic{std::byte{'Q'}, std::byte{'U'}, std::byte{'A'}, std::byte{'R'},
                                          std::byte{'T'}, std::byte{'H'}, std::byte{'M'}, std::byte{'B'}};
constexpr std::uint32_t kVersion = 2;

ThumbStripError corrupt() { return {.kind = ThumbStripError::Kind::Corrupt}; }

std::uint32_t le32(std::span<const std::byte> b, std::size_t at) {
  return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
         std::to_integer<std::uint32_t>(b[at + 2]) << 16 | std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) | std::to_integer<unsigned>(b[at + 1]) << 8);
}

unsigned byte_at(std::span<const std::byte> b, std::size_t at) { return std::to_integer<unsigned>(b[at]); }
std::size_t be16(std::span<const std::byte> b, std::size_t at) { return byte_at(b, at) << 8 | byte_at(b, at + 1); }

// These markers have no length field after them, so both JPEG walks step over the marker byte
// alone.
bool is_restart(unsigned m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

// Buffers writes into 8,192-byte blocks and keeps the first failure.
class BufferedFile {
 public:
  explicit BufferedFile(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) error_ = std::strerror(errno);
  }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() {
    if (file_) std::fclose(file_);
  }

  // Does nothing once an error is kept, so a caller can issue all its writes and ask only `finish`
  // for the outcome. With 8,190 bytes buffered, a four-byte write copies two, drains, then copies
  // the other two.
  void put(std::span<const std::byte> bytes) {
    while (!bytes.empty() && error_.empty()) {
      const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes.data(), n);
      used_ += n;
      bytes = bytes.subspan(n);
      if (used_ == buffer_.size()) drain();
    }
  }
  void put32(std::uint32_t v) {
    const std::array<std::byte, 4> b{std::byte(v & 0xFF), std::byte(v >> 8 & 0xFF), std::byte(v >> 16 & 0xFF),
                                     std::byte(v >> 24 & 0xFF)};
    put(b);
  }
  void put16(std::uint16_t v) {
    const std::array<std::byte, 2> b{std::byte(v & 0xFF), std::byte(v >> 8 & 0xFF)};
    put(b);
  }

  [[nodiscard]] std::expected<void, ThumbStripError> finish() {
    if (error_.empty()) drain();
    if (file_) {
      // Closing can report a write failure that earlier calls did not see, but it must not replace
      // an older error. Clearing file_ afterwards keeps the destructor from closing the file
      // twice.
      if (std::fclose(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
      file_ = nullptr;
    }
    if (!error_.empty()) return std::unexpected(strip_io_error(error_));
    return {};
  }

 private:
  void drain() {
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) error_ = std::strerror(errno);
    used_ = 0;
  }

  std::FILE* file_ = nullptr;
  std::array<std::byte, 8192> buffer_{};
  std::size_t used_ = 0;
  std::string error_;
};

}  // namespace

std::expected<ThumbStrip, ThumbStripError> ThumbStrip::open(const fs::path& path) {
  auto map = platform::MappedFile::open(path);
  if (!map) return std::unexpected(strip_io_error(map.error().message()));
  const std::span<const std::byte> b = map->bytes();
  const std::uint64_t size = b.size();
  if (size < kThumbHeaderBytes) return std::unexpected(corrupt());
  if (!std::equal(kMagic.begin(), kMagic.end(), b.begin())) {
    return std::unexpected(ThumbStripError{.kind = ThumbStripError::Kind::InvalidMagic});
  }
  const std::uint32_t version = le32(b, 8);
  if (version != kVersion) {
    return std::unexpected(ThumbStripError{.kind = ThumbStripError::Kind::UnsupportedVersion, .version = version});
  }
  const std::uint16_t width = le16(b, 12), height = le16(b, 14);
  const std::uint32_t interval = le32(b, 16), count = le32(b, 20), header_len = le32(b, 24);
  if (width == 0 || height == 0 || interval == 0 || count == 0) return std::unexpected(corrupt());
  // The fixed part takes 32 bytes and the table count + 1 offsets of four bytes, so three frames
  // make a header of 48. The sum is done in 64 bits, so a huge count cannot wrap round to a
  // matching length.
  const std::uint64_t expected_header = 36 + 4 * std::uint64_t{count};
  if (header_len != expected_header) return std::unexpected(corrupt());
  // Checked before the table is copied, so a large count allocates nothing.
  if (size < header_len) return std::unexpected(corrupt());
  std::vector<std::uint32_t> offsets(std::size_t{count} + 1);
  for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = le32(b, kThumbHeaderBytes + 4 * i);
  if (offsets.front() != header_len || std::uint64_t{offsets.back()} != size) return std::unexpected(corrupt());
  // With the first offset at the header's end, the last at the file's end and none going
  // backwards, each neighbouring pair bounds one frame inside the map. Equal neighbours pass and
  // mean an empty frame.
  if (!std::ranges::is_sorted(offsets)) return std::unexpected(corrupt());
  ThumbStrip strip;
  strip.map_ = std::move(*map);
  strip.offsets_ = std::move(offsets);
  strip.interval_us_ = interval;
  strip.width_ = width;
  strip.height_ = height;
  return strip;
}

// An index past the last frame gives an empty span, the same answer as for a frame of no bytes.
std::span<const std::byte> ThumbStrip::frame(std::uint32_t index) const noexcept {
  if (std::size_t{index} + 1 >= offsets_.size()) return {};
  const std::uint32_t a = offsets_[index], b = offsets_[index + 1];
  if (b < a || b > map_.size()) return {};
  return map_.bytes().subspan(a, b - a);
}

// Times before zero give the first frame and times past the end the last. With an interval of
// 2,000,000, a time of 5/2 becomes 2,500,000 microseconds and so frame 1. `open` refuses a count
// of zero, so count() - 1 is a valid index in an opened strip.
std::uint32_t ThumbStrip::frame_at(core::Time time) const noexcept {
  const __int128 scaled = static_cast<__int128>(time.num) * 1'000'000;
  __int128 t_us = scaled / time.den;
  if (scaled % time.den != 0 && scaled < 0) --t_us;  // floor, not truncation
  if (t_us < 0) t_us = 0;
  const __int128 index = t_us / interval_us_;
  return static_cast<std::uint32_t>(std::min<__int128>(index, count() - 1));
}

// The table has one entry more than there are frames, so frame i runs from entry i to entry i + 1.
// Frames of 100 and 50 bytes give a header of 44 and the offsets 44, 144 and 194. Offsets are
// 32-bit, so header and frames together must stay below 4 GiB.
std::expected<void, ThumbStripError> write_thumb_strip(const fs::path& path, std::uint16_t width, std::uint16_t height,
                                                       std::uint32_t interval_us,
                                                       std::span<const std::span<const std::byte>> frames) {
  BufferedFile out(path);
  const auto count = static_cast<std::uint32_t>(frames.size());
  const std::uint32_t header_len = 36 + 4 * count;
  out.put(kMagic);
  out.put32(kVersion);
  out.put16(width);
  out.put16(height);
  out.put32(interval_us);
  out.put32(count);
  out.put32(header_len);
  out.put32(0);
  std::uint32_t offset = header_len;
  out.put32(offset);
  for (const auto& f : frames) {
    offset += static_cast<std::uint32_t>(f.size());
    out.put32(offset);
  }
  for (const auto& f : frames) out.put(f);
  return out.finish();
}

// Walks from marker to marker rather than searching for the next end marker, so an image embedded
// in a metadata segment is jumped over by that segment's length and cannot end the frame early.
// Bytes ahead of a start marker are skipped. At a cut or malformed frame the walk stops and
// returns the frames completed before it.
std::vector<ByteRange> split_mjpeg_frames(std::span<const std::byte> b) {
  std::vector<ByteRange> frames;
  const std::size_t n = b.size();
  std::size_t j = 0;
  for (;;) {
    std::size_t p = j;
    while (p + 1 < n && !(byte_at(b, p) == 0xFF && byte_at(b, p + 1) == 0xD8)) ++p;
    if (p + 1 >= n) return frames;
    std::size_t q = p + 2;
    for (;;) {
      if (q >= n || byte_at(b, q) != 0xFF) return frames;
      // A run of fill bytes reaching the end leaves no marker after it.
      while (q < n && byte_at(b, q) == 0xFF) ++q;
      if (q >= n) return frames;
      const unsigned m = byte_at(b, q);
      const std::size_t r = q + 1;
      if (is_restart(m)) {
        q = r;
        continue;
      }
      if (m == 0xD9) {
        frames.push_back({p, r});
        j = r;
        break;
      }
      if (r + 2 > n) return frames;
      const std::size_t len = be16(b, r);
      // The length counts its own two bytes, so a value below 2 is malformed and r + len is the
      // first byte after the segment.
      if (len < 2) return frames;
      if (m == 0xDA) {
        const std::size_t e = r + len;
        if (e > n || e + 1 >= n) return frames;
        std::size_t s = e;
        while (s + 1 < n) {
          const unsigned next = byte_at(b, s + 1);
          // In scan data FF 00 stands for a plain FF byte, and the restart markers D0 to D7 belong
          // to the scan. An FF before another FF is fill: in FF FF D9 the loop moves on by one and
          // stops at the FF next to D9.
          if (byte_at(b, s) == 0xFF && next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
          ++s;
        }
        if (s + 1 >= n) return frames;
        q = s;
        continue;
      }
      if (r + len > n) return frames;
      q = r + len;
    }
  }
}

// Takes the first two bytes to be the start marker without checking them, then walks the segments
// to the first frame header. Meeting the scan or the end marker before one counts as corrupt.
std::expected<FrameSize, ThumbStripError> jpeg_frame_size(std::span<const std::byte> f) {
  const std::size_t n = f.size();
  if (n < 3) return std::unexpected(corrupt());
  std::size_t k = 2;
  for (;;) {
    if (k >= n || byte_at(f, k) != 0xFF) return std::unexpected(corrupt());
    std::size_t t = k;
    while (t < n && byte_at(f, t) == 0xFF) ++t;
    if (t >= n) return std::unexpected(corrupt());
    const unsigned m = byte_at(f, t);
    // C0 to CF are frame headers except C4, C8 and CC, which JPEG uses for other things. Two
    // length bytes and a precision byte follow the marker at t, so the height is at t + 4 and the
    // width at t + 6.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (t + 7 >= n) return std::unexpected(corrupt());
      return FrameSize{.width = static_cast<std::uint16_t>(be16(f, t + 6)),
                       .height = static_cast<std::uint16_t>(be16(f, t + 4))};
    }
    if (is_restart(m)) {
      if (t + 1 >= n) return std::unexpected(corrupt());
      k = t + 1;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return std::unexpected(corrupt());
    if (t + 2 >= n) return std::unexpected(corrupt());
    const std::size_t len = be16(f, t + 1);
    if (len < 2 || t + 1 + len >= n) return std::unexpected(corrupt());
    k = t + 1 + len;
  }
}

}  // namespace quarn::ingest
