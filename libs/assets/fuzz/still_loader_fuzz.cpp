// Fuzz target of the still loader: arbitrary bytes through every header reader and
// through the loader with each extension to fall back on, so that stb, libwebp,
// libtiff and our own BMP and ICO parsers all see them. Besides crashes and sanitizer
// reports it traps on broken invariants: a bitmap's pixels are exactly its size, no
// side passes 8,192, and a refusal for size names a size past the limit.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quarn/assets/still.hpp"
#include "still/decoders.hpp"

namespace {

using namespace quarn::assets;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr const char* kNames[] = {"f.png", "f.jpg", "f.gif", "f.webp", "f.tiff", "f.bmp", "f.ico"};
// Headers past this are not decoded: each would allocate up to 512 MiB, which finds
// nothing a small picture does not and slows every run to a crawl.
constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the extension; the rest is the file.
  const char* name = kNames[data[0] % std::size(kNames)];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  std::uint64_t largest = 0;
  for (int f = 0; f < int(still::ImageFormat::Unknown); ++f) {
    if (auto h = still::read_header(static_cast<still::ImageFormat>(f), bytes))
      largest = std::max(largest, std::uint64_t(h->width) * h->height);
  }
  if (largest > kMaxFuzzPixels) return 0;
  auto bitmap = decode_still_bytes(bytes, name);
  if (bitmap) {
    check(bitmap->width >= 1 && bitmap->height >= 1);
    check(bitmap->width <= kMaxStillSide && bitmap->height <= kMaxStillSide);
    check(bitmap->pixels.size() == std::size_t(bitmap->width) * bitmap->height * 4);
  } else if (bitmap.error().kind == OverlayAssetError::Kind::ImageTooLarge) {
    check(still::over_decode_limit(bitmap.error().width, bitmap.error().height));
  } else {
    check(bitmap.error().kind == OverlayAssetError::Kind::ImageRead && !bitmap.error().message().empty());
  }
  return 0;
}
