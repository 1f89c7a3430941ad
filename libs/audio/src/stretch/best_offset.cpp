/*
 * Finds the offset in a search window where the audio best matches a reference, so that grains can
 * be joined without an audible break. wsola_best_offset extracts the first channel and checks
 * sizes; best_offset_first_channel scores every second offset by normalised correlation, less a
 * penalty for distance from the centre.
 */
#include <array>
#include <cmath>

#include "quarn/audio/stretch/time_stretch.hpp"
#include "quarn/core/value/contract.hpp"

namespace quarn::audio {

namespace {

// Candidates are summed side by side, each in its own k order, so the sums equal
// the sequential ones while the loop over candidates vectorises.
constexpr std::size_t kMaxCandidates = 488;  // 481 rounded up to a multiple of 8

}  // namespace

std::size_t best_offset_first_channel(const float* ref, std::size_t n, const float* window, std::size_t span) {
  const std::size_t centre = span / 2;
  float energy_ref = 0.0f;
  for (std::size_t k = 0; k < n; ++k) energy_ref += ref[k] * ref[k];
  // A silent reference matches nothing in particular, so the centre is kept.
  if (n == 0 || !(energy_ref > kStretchSilence)) return centre;

  const std::size_t candidates = span / 2 + 1;
  if (candidates > kMaxCandidates) core::contract_violation("search span too wide");
  // Even and odd window samples apart, so candidate j reads index j + k / 2 of one.
  std::array<float, kMaxCandidates + kStretchCompareFrames / 2 + 1> even{}, odd{};
  const std::size_t half = (span + n) / 2 + 1;
  for (std::size_t m = 0; m < half; ++m) {
    even[m] = 2 * m < span + n ? window[2 * m] : 0.0f;
    odd[m] = 2 * m + 1 < span + n ? window[2 * m + 1] : 0.0f;
  }
  std::array<float, kMaxCandidates> corr{}, energy{};
  for (std::size_t k = 0; k < n; ++k) {
    const float r = ref[k];
    // Candidate 3 at k = 5 needs window sample 2 * 3 + 5 = 11, which is odd[5].
    const float* w = (k % 2 == 0 ? even.data() : odd.data()) + k / 2;
    // The fixed count suits vectorising; sums past candidates are not read.
    for (std::size_t j = 0; j < kMaxCandidates; ++j) {
      const float x = w[j];
      corr[j] += r * x;
      energy[j] += x * x;
    }
  }
  const float sqrt_ref = std::sqrt(energy_ref);
  const auto fc = static_cast<float>(centre);
  std::size_t best = centre;
  float best_score = -INFINITY;
  for (std::size_t j = 0; j < candidates; ++j) {
    const std::size_t c0 = 2 * j;
    const float distance = static_cast<float>(c0 > centre ? c0 - centre : centre - c0);
    // Grows to 0.1 at the edges; with centre 480, offset 720 costs 0.05.
    const float penalty = centre == 0 ? 0.0f : 0.1f * distance / fc;
    const float score = corr[j] / (std::fmax(std::sqrt(energy[j]), kStretchSilence) * sqrt_ref) - penalty;
    // Strictly greater, so the lowest offset wins a tie and a NaN score is passed over.
    if (score > best_score) {
      best_score = score;
      best = c0;
    }
  }
  return best;
}

// The window must hold span + n frames, since the last candidate starts up to span frames in and
// compares n.
std::size_t wsola_best_offset(std::span<const float> reference, std::span<const float> window, std::size_t channels,
                              std::size_t span) {
  if (channels == 0 || reference.size() < channels) return span / 2;
  const std::size_t n = std::min<std::size_t>(reference.size() / channels, kStretchCompareFrames);
  if (window.size() / channels < span + n) core::contract_violation("alignment window too short");
  std::array<float, kStretchCompareFrames> ref{};
  std::array<float, kMaxCandidates * 2 + kStretchCompareFrames> win{};
  if (span + n > win.size()) core::contract_violation("search span too wide");
  for (std::size_t k = 0; k < n; ++k) ref[k] = reference[k * channels];
  for (std::size_t k = 0; k < span + n; ++k) win[k] = window[k * channels];
  return best_offset_first_channel(ref.data(), n, win.data(), span);
}

}  // namespace quarn::audio
