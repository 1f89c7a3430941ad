#pragma once
// The ready bitmaps of one compositor, bounded at 64 MiB of pixels. The policy is
// clear-everything: entries never leave one by one, and callers holding a bitmap
// after a clear keep it alive until they let go. One compositor's thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "quarn/assets/overlay_bitmap.hpp"

namespace quarn::assets {

inline constexpr std::uint64_t kBitmapCacheBytes = std::uint64_t{64} << 20;

using SharedBitmap = std::shared_ptr<const OverlayBitmap>;

// The raster scale bucket: 1 for anything at most 1, NaN or infinite; else 2, 4 or 8
// (8 also above 8). Each picture is kept at one of these four scales at most.
[[nodiscard]] float scale_bucket(float scale) noexcept;
// round(max(scale, 0) * 1000), saturated to 32 bits; NaN gives 0.
[[nodiscard]] std::uint32_t scale_milli(float scale) noexcept;

struct BitmapCacheKey {
  enum class Kind : std::uint8_t { Still, Art, Solid };
  Kind kind = Kind::Solid;
  std::string text;  // the still's path exactly as passed, or the art id
  std::uint32_t scale_milli = 0;
  // A raster still's reduction box; 0 for everything else.
  std::uint32_t box_width = 0, box_height = 0;

  static BitmapCacheKey still(std::string path, float scale, std::uint32_t box_width = 0,
                              std::uint32_t box_height = 0) {
    return {Kind::Still, std::move(path), assets::scale_milli(scale), box_width, box_height};
  }
  static BitmapCacheKey art(std::string id, float scale) {
    return {Kind::Art, std::move(id), assets::scale_milli(scale)};
  }
  static BitmapCacheKey solid() { return {}; }
  friend bool operator==(const BitmapCacheKey&, const BitmapCacheKey&) = default;
};

struct BitmapCacheKeyHash {
  std::size_t operator()(const BitmapCacheKey& k) const noexcept;
};

class BitmapCache {
 public:
  // A new reference to the cached bitmap, or null; changes nothing.
  [[nodiscard]] SharedBitmap cached(const BitmapCacheKey& key) const;
  // Shares `bitmap` and caches it under `key` unless it alone is over the budget; one
  // that would push the total past it empties the cache first.
  SharedBitmap insert(const BitmapCacheKey& key, OverlayBitmap bitmap);

  [[nodiscard]] std::uint64_t bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::unordered_map<BitmapCacheKey, SharedBitmap, BitmapCacheKeyHash> entries_;
  std::uint64_t bytes_ = 0;
};

// The cached 1 x 1 opaque white bitmap, for plain rectangles drawn by tinting.
[[nodiscard]] SharedBitmap solid_white_bitmap(BitmapCache& cache);

}  // namespace quarn::assets
