#pragma once
// FNV-1a 64 over bytes. Cache keys use the published prime; project keys use a
// multiplier with one more zero, and every file named by either depends on it, so
// the multiplier is a parameter rather than a second function. Allocation-free and
// async-signal-safe (the crash report hashes its location with it).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quarn::platform {

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t prime = kFnvPrime) noexcept {
  std::uint64_t hash = kFnvOffset;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= prime;
  }
  return hash;
}

inline std::uint64_t fnv1a64(std::span<const std::byte> bytes, std::uint64_t prime = kFnvPrime) noexcept {
  return fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), prime);
}

}  // namespace quarn::platform
