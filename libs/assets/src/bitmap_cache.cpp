/*
 * Shares finished bitmaps by key within a byte budget, and rounds scales so that near ones can
 * meet in the same entry. A lookup returns null on a miss; the caller then makes the bitmap and
 * inserts it. When a new one would overflow the budget, the whole cache is emptied, though bitmaps
 * still held elsewhere live on through their shared pointers.
 */
#include "quarn/assets/bitmap_cache.hpp"

#include <cmath>
#include <functional>

namespace quarn::assets {

float scale_bucket(float s) noexcept {
  // Scales that are not finite, zero or negative count as 1.
  if (!std::isfinite(s) || s <= 1.0f) return 1.0f;
  if (s <= 2.0f) return 2.0f;
  if (s <= 4.0f) return 4.0f;
  return 8.0f;
}

std::uint32_t scale_milli(float scale) noexcept {
  // NaN becomes 0 through fmax, and 1.25 gives 1250.
  const double v = std::round(double(std::fmax(scale, 0.0f)) * 1000.0);
  if (!(v > 0.0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

std::size_t BitmapCacheKeyHash::operator()(const BitmapCacheKey& k) const noexcept {
  const std::size_t h = std::hash<std::string>{}(k.text);
  const std::size_t box = (std::size_t(k.box_width) << 32) ^ k.box_height;
  return h ^ (std::size_t(k.scale_milli) * 0x9e3779b97f4a7c15ull) ^ (box * 0xff51afd7ed558ccdull) ^ std::size_t(k.kind);
}

SharedBitmap BitmapCache::cached(const BitmapCacheKey& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

SharedBitmap BitmapCache::insert(const BitmapCacheKey& key, OverlayBitmap bitmap) {
  auto shared = std::make_shared<const OverlayBitmap>(std::move(bitmap));
  const std::uint64_t length = shared->pixels.size();
  // A bitmap larger than the whole budget is returned but not kept, so it does not push out the
  // rest.
  if (length > kBitmapCacheBytes) return shared;
  if (bytes_ + length > kBitmapCacheBytes) {
    entries_.clear();
    bytes_ = 0;
  }
  auto [it, fresh] = entries_.try_emplace(key, shared);
  if (!fresh) {
    // A replaced entry gives back its old size first, or bytes_ would drift upwards.
    bytes_ -= it->second->pixels.size();
    it->second = shared;
  }
  bytes_ += length;
  return shared;
}

SharedBitmap solid_white_bitmap(BitmapCache& cache) {
  const BitmapCacheKey key = BitmapCacheKey::solid();
  if (SharedBitmap hit = cache.cached(key)) return hit;
  return cache.insert(key, OverlayBitmap{1, 1, {255, 255, 255, 255}, 1.0f, next_bitmap_key()});
}

}  // namespace quarn::assets
