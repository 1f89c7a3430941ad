// A PNG that is to be reduced is inflated one row at a time and each row handed to
// the resampler as it comes: an 11,000 x 11,000 picture then costs a few rows of
// memory instead of stb_image's two full-size copies (over 700 MB).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "still/decoders.hpp"
#include "still/resample.hpp"

namespace quarn::assets::still {
namespace {

std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool chunk_is(Bytes b, std::size_t at, const char* type) { return std::memcmp(b.data() + at + 4, type, 4) == 0; }

// Channels of the colour types read here: grey, RGB, grey and alpha, RGBA.
std::uint8_t channels_of(std::uint8_t colour_type) {
  switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes a row's filter in place against the row above it (zeros above the first).
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t bpp, std::size_t n) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + above[i]) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0, corner = i >= bpp ? above[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, above[i], corner));
      }
      return true;
    default: return false;
  }
}

// The image data of every IDAT chunk in order; none when a chunk says the picture
// needs what only stb_image reads (a transparent colour).
std::optional<std::vector<Bytes>> image_data(Bytes bytes) {
  std::vector<Bytes> parts;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = be32(bytes, at);
    // A chunk cut short by the end of the file: what came before it is all there is.
    if (length > bytes.size() - at - 12) break;
    if (chunk_is(bytes, at, "IDAT")) parts.push_back(bytes.subspan(at + 8, length));
    if (chunk_is(bytes, at, "tRNS")) return std::nullopt;
    if (chunk_is(bytes, at, "IEND")) break;
    at += 12 + std::size_t{length};
  }
  return parts;
}

class RowInflater {
 public:
  explicit RowInflater(std::vector<Bytes> parts) : parts_(std::move(parts)) { ok_ = inflateInit(&z_) == Z_OK; }
  ~RowInflater() {
    if (ok_) inflateEnd(&z_);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  // Fills `out` whole from the stream; false when the data ends or is corrupt first.
  bool fill(std::vector<std::uint8_t>& out) {
    if (!ok_) return false;
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0) {
        if (next_part_ == parts_.size()) return false;
        const Bytes part = parts_[next_part_++];
        z_.next_in = const_cast<Bytef*>(part.data());
        z_.avail_in = static_cast<uInt>(part.size());
        continue;
      }
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) return z_.avail_out == 0;
      if (r != Z_OK) return false;
    }
    return true;
  }

 private:
  std::vector<Bytes> parts_;
  std::size_t next_part_ = 0;
  z_stream z_{};
  bool ok_ = false;
};

}  // namespace

std::optional<std::expected<RgbaImage, DecodeError>> decode_png_reduced(Bytes bytes, std::uint32_t width,
                                                                        std::uint32_t height) {
  if (bytes.size() < 33 || format_from_magic(bytes) != ImageFormat::Png || !chunk_is(bytes, 8, "IHDR"))
    return std::nullopt;
  const std::uint32_t source_width = be32(bytes, 16), source_height = be32(bytes, 20);
  const std::uint8_t depth = bytes[24], channels = channels_of(bytes[25]), interlace = bytes[28];
  if (channels == 0 || interlace != 0 || (depth != 8 && depth != 16) || source_width == 0 || source_height == 0 ||
      over_decode_limit(source_width, source_height) || width > source_width || height > source_height)
    return std::nullopt;
  auto parts = image_data(bytes);
  if (!parts) return std::nullopt;
  const std::size_t sample = depth / 8, bpp = channels * sample, stride = std::size_t{source_width} * bpp;
  RowInflater inflater(std::move(*parts));
  std::vector<std::uint8_t> filtered(stride + 1), row(stride, 0),
      narrow(sample == 2 ? std::size_t{source_width} * channels : 0);
  std::uint32_t rows_read = 0;
  // Rows the resampler skips are still inflated: each one is the next one's "above".
  const RowSource source_row = [&](std::uint32_t y) -> const std::uint8_t* {
    while (rows_read <= y) {
      if (!inflater.fill(filtered)) return nullptr;
      if (!unfilter(filtered[0], filtered.data() + 1, row.data(), bpp, stride)) return nullptr;
      std::copy(filtered.begin() + 1, filtered.end(), row.begin());
      ++rows_read;
    }
    if (sample == 1) return row.data();
    // 16-bit samples keep their high byte, as they do when stb_image reads them to 8.
    for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = row[i * 2];
    return narrow.data();
  };
  auto reduced = resample_rows(source_width, source_height, channels, source_row, width, height);
  if (!reduced) return std::unexpected(DecodeError{false, 0, 0, "corrupt PNG image data"});
  return std::move(*reduced);
}

}  // namespace quarn::assets::still
