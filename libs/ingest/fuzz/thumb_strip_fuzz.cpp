// Fuzz target of the strip reader, the MJPEG splitter and the start-of-frame walk:
// the same bytes as a ".thumbs" file, as an MJPEG stream and as one JPEG picture.
// Besides crashes and sanitizer reports it traps on broken invariants: split pictures
// lie in the stream in order, start with a start-of-image marker and end with an
// end-of-image marker, and every frame of an opened strip lies inside its file.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "quarn/ingest/thumb_strip.hpp"

namespace {

using namespace quarn;
using namespace quarn::ingest;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

unsigned at(std::span<const std::byte> b, std::size_t i) { return std::to_integer<unsigned>(b[i]); }

void open_as_file(std::span<const std::byte> bytes) {
  const int fd = ::memfd_create("thumbs-fuzz", 0);
  if (fd < 0) return;
  const auto wrote = ::write(fd, bytes.data(), bytes.size());
  if (wrote == static_cast<ssize_t>(bytes.size())) {
    auto strip = ThumbStrip::open("/proc/self/fd/" + std::to_string(fd));
    if (strip) {
      check(strip->count() >= 1 && strip->width() > 0 && strip->height() > 0 && strip->interval_us() > 0);
      std::size_t total = 0;
      for (std::uint32_t i = 0; i < strip->count(); ++i) total += strip->frame(i).size();
      check(total <= bytes.size());
      check(strip->frame_at(core::Time::create(-1, 1)) == 0);
      check(strip->frame_at(core::Time::create(std::numeric_limits<std::int64_t>::max(), 1)) == strip->count() - 1);
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  open_as_file(bytes);
  std::size_t last_end = 0;
  for (const ByteRange& r : split_mjpeg_frames(bytes)) {
    check(r.begin >= last_end && r.begin + 4 <= r.end && r.end <= size);
    check(at(bytes, r.begin) == 0xFF && at(bytes, r.begin + 1) == 0xD8);
    check(at(bytes, r.end - 2) == 0xFF && at(bytes, r.end - 1) == 0xD9);
    (void)jpeg_frame_size(bytes.subspan(r.begin, r.end - r.begin));
    last_end = r.end;
  }
  (void)jpeg_frame_size(bytes);
  return 0;
}
