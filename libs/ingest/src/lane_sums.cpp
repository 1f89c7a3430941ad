#include "lane_sums.hpp"

#include <cstdint>
#include <cstring>

namespace quarn::ingest::detail {

namespace {

using Lanes4 = float __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));

template <class V>
struct Samples;
template <>
struct Samples<Lanes4> {
  using Int = std::int32_t __attribute__((vector_size(16)));
  using Short = std::int16_t __attribute__((vector_size(8)));
  using Pair = std::int16_t __attribute__((vector_size(16)));
  [[gnu::always_inline]] static void store_pairs(std::int16_t* to, const Short& l, const Short& r) noexcept {
    const Pair p = __builtin_shufflevector(l, r, 0, 4, 1, 5, 2, 6, 3, 7);
    std::memcpy(to, &p, sizeof p);
  }
};
template <>
struct Samples<Lanes8> {
  using Int = std::int32_t __attribute__((vector_size(32)));
  using Short = std::int16_t __attribute__((vector_size(16)));
  using Pair = std::int16_t __attribute__((vector_size(32)));
  [[gnu::always_inline]] static void store_pairs(std::int16_t* to, const Short& l, const Short& r) noexcept {
    const Pair p = __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(to, &p, sizeof p);
  }
};

// Each lane as the scalar conversion does it: clamped to the 16-bit range, truncated,
// NaN as 0.
template <class V>
[[gnu::always_inline]] inline typename Samples<V>::Short to_samples(const V& v) noexcept {
  using Int = typename Samples<V>::Int;
  using Short = typename Samples<V>::Short;
  const V high = v > 32767.0f ? V{} + 32767.0f : v;
  const V low = v == v ? V{} - 32768.0f : V{};
  const V clamped = v >= -32768.0f ? high : low;
  return __builtin_convertvector(__builtin_convertvector(clamped, Int), Short);
}

// `groups` groups of `channels` channels from group g0 and channel c0. The products
// are added one by one in tap order; no product is fused into its sum, none reordered.
template <class V, std::size_t groups, std::size_t channels>
[[gnu::always_inline]] inline void sum_block(const LaneGroups& job, std::size_t g0, std::size_t c0) noexcept {
  constexpr std::size_t lanes = sizeof(V) / sizeof(float);
  const float* x[groups][channels];
  const float* w[groups];
  V acc[groups][channels];
#pragma GCC unroll 8
  for (std::size_t g = 0; g < groups; ++g) {
    w[g] = job.rows[g0 + g];
#pragma GCC unroll 2
    for (std::size_t c = 0; c < channels; ++c) {
      x[g][c] = job.inputs[c0 + c] + job.at[g0 + g];
      acc[g][c] = V{};
    }
  }
  for (std::size_t n = 0; n < job.span; ++n) {
#pragma GCC unroll 8
    for (std::size_t g = 0; g < groups; ++g) {
      V coef;
      std::memcpy(&coef, w[g] + n * lanes, sizeof coef);
#pragma GCC unroll 2
      for (std::size_t c = 0; c < channels; ++c) acc[g][c] = acc[g][c] + x[g][c][n] * coef;
    }
  }
  using Short = typename Samples<V>::Short;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < groups; ++g) {
    std::int16_t* frames = job.out + (g0 + g) * lanes * job.channels + c0;
    if constexpr (channels == 2) {
      if (job.channels == 2) {
        Samples<V>::store_pairs(frames, to_samples(acc[g][0]), to_samples(acc[g][1]));
        continue;
      }
    } else {
      if (job.channels == 1) {
        const Short s = to_samples(acc[g][0]);
        std::memcpy(frames, &s, sizeof s);
        continue;
      }
    }
#pragma GCC unroll 2
    for (std::size_t c = 0; c < channels; ++c) {
      const Short s = to_samples(acc[g][c]);
      for (std::size_t k = 0; k < lanes; ++k) frames[k * job.channels + c] = s[k];
    }
  }
}

// Eight sums in flight cover the adder's latency; fewer are left only at the end.
template <class V, std::size_t channels>
[[gnu::always_inline]] inline void sum_channels(const LaneGroups& job, std::size_t c0) noexcept {
  constexpr std::size_t wide = 8 / channels;
  std::size_t g = 0;
  for (; g + wide <= job.groups; g += wide) sum_block<V, wide, channels>(job, g, c0);
  for (; g + 2 <= job.groups; g += 2) sum_block<V, 2, channels>(job, g, c0);
  for (; g < job.groups; ++g) sum_block<V, 1, channels>(job, g, c0);
}

template <class V>
[[gnu::always_inline]] inline void sum_all(const LaneGroups& job) noexcept {
  std::size_t c = 0;
  for (; c + 2 <= job.channels; c += 2) sum_channels<V, 2>(job, c);
  for (; c < job.channels; ++c) sum_channels<V, 1>(job, c);
}

}  // namespace

void lane_sums_4(const LaneGroups& job) noexcept { sum_all<Lanes4>(job); }

// The generic body is inlined here and so compiled for AVX2; without "fma" in the
// target no product can be fused into its sum.
[[gnu::target("avx2")]] void lane_sums_8(const LaneGroups& job) noexcept { sum_all<Lanes8>(job); }

bool avx2_available() noexcept { return __builtin_cpu_supports("avx2"); }

}  // namespace quarn::ingest::detail
