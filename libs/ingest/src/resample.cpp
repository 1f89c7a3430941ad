/*
 * Folds decoded audio to at most two channels and converts it to the mix rate with a windowed-sinc
 * filter of 64 taps. StreamResampler keeps unread input per channel as floats; push appends to it
 * and emits the outputs whose taps are all present, and finish pads with silence to produce the
 * rest. Outputs are computed one at a time, or in groups of 4 or 8 through a table of interleaved
 * coefficients. Positions are integer ratios of the absolute output number, so splitting the input
 * differently does not make the timing drift.
 */
#include "quarn/ingest/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "lane_sums.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::ingest {

namespace {

constexpr std::uint64_t kFrontLeft = 1u << 0;
constexpr std::uint64_t kFrontRight = 1u << 1;
constexpr std::uint64_t kFrontCentre = 1u << 2;

// Limits before casting, because converting an out-of-range float to an integer is undefined. The
// negated comparison also catches NaN. The cast rounds toward zero: 1.9 gives 1 and -1.9 gives -1.
std::int16_t clamp_truncate(float v) {
  if (!(v >= -32768.0f)) return v != v ? 0 : -32768;  // NaN cannot occur from finite taps
  if (v > 32767.0f) return 32767;
  return static_cast<std::int16_t>(v);
}

std::uint32_t gcd_u32(std::uint32_t a, std::uint32_t b) {
  while (b != 0) {
    const std::uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

constexpr int kTaps = 64;
// Upper bound on the coefficient table. A ratio that needs more phases uses the nearest stored
// phase at or below the exact one.
constexpr std::uint32_t kMaxPhases = 4096;

}  // namespace

// Input with up to two channels is copied unchanged. Wider input keeps its front pair, with the
// centre mixed in when the mask names one; the remaining channels are dropped, as is an incomplete
// last frame.
std::vector<std::int16_t> fold_channels_to_stereo(std::span<const std::int16_t> samples, std::size_t channels,
                                                  bool known, std::uint64_t mask) {
  if (channels <= 2) return {samples.begin(), samples.end()};
  const std::size_t frames = samples.size() / channels;
  std::vector<std::int16_t> out;
  out.reserve(frames * 2);
  const bool has_fl = known && (mask & kFrontLeft);
  const bool has_fr = known && (mask & kFrontRight);
  // Channels lie in mask-bit order. If the mask has front right but no front left, position 0 is
  // the right channel and feeds both outputs.
  const std::size_t right_pos = (known && has_fr && !has_fl) ? 0 : 1;
  const bool centre = known && (mask & kFrontCentre);
  // The centre follows whichever front channels exist: position 2 after a full pair, 1 after a
  // single one, 0 with neither.
  const std::size_t centre_pos = static_cast<std::size_t>(has_fl) + static_cast<std::size_t>(has_fr);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::int16_t* frame = samples.data() + f * channels;
    const std::int16_t l = frame[0];
    const std::int16_t r = frame[right_pos];
    if (!centre) {
      out.push_back(l);
      out.push_back(r);
    } else {
      const float c = static_cast<float>(frame[centre_pos]) * 0.70710677f;
      // The factor is 1 / (1 + 0.70710677), so two full-scale inputs cannot add up past full
      // scale. With l and centre both at 10000, the sum 17071 comes back to about 10000.
      out.push_back(clamp_truncate((static_cast<float>(l) + c) * 0.5857864f));
      out.push_back(clamp_truncate((static_cast<float>(r) + c) * 0.5857864f));
    }
  }
  return out;
}

namespace {

// Fills one row of 64 coefficients per fractional position p / phases, each a sinc under a
// Blackman window. h lowers the cut-off by stretching the sinc, and multiplying by it keeps the
// overall gain near one.
std::vector<float> design_phases(std::uint32_t phases, double h) {
  std::vector<float> coef(static_cast<std::size_t>(phases) * kTaps);
  for (std::uint32_t p = 0; p < phases; ++p) {
    for (int j = 0; j < kTaps; ++j) {
      // Tap 31 sits on the base frame, with 31 frames before it and 32 after. The - 31 in the
      // position arithmetic of the other methods must match this.
      const int k = j - 31;
      const double x = static_cast<double>(p) / static_cast<double>(phases) - static_cast<double>(k);
      const double t = (x + 32.0) / 64.0;
      const double window =
          0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * t) + 0.08 * std::cos(4.0 * std::numbers::pi * t);
      const double xh = x * h;
      // At the centre sin(x) / x would be 0 / 0, so its limit is used. For phase 0 and h = 1 this
      // tap is 1 and the others are practically 0, which returns the input frame itself.
      const double sinc = std::fabs(xh) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * xh) / (std::numbers::pi * xh);
      coef[static_cast<std::size_t>(p) * kTaps + static_cast<std::size_t>(j)] = static_cast<float>(sinc * h * window);
    }
  }
  return coef;
}

// Past this many input frames per group the lane table costs more than it saves.
constexpr std::size_t kMaxSpan = 128;
constexpr std::size_t kPieceFrames = 65536;
constexpr std::size_t kTableAlignFloats = 16;  // 64 bytes

}  // namespace

StreamResampler::StreamResampler(std::size_t channels, std::uint32_t source_rate, std::uint32_t target_rate,
                                 ResampleLanes lanes)
    : channels_(channels),
      pass_through_(channels == 0 || source_rate == 0 || target_rate == 0 || source_rate == target_rate) {
  if (pass_through_) return;
  const std::uint32_t g = gcd_u32(source_rate, target_rate);
  // Output n lies at input position n * M_ / L_. From 44100 to 48000 the divisor is 300, giving L_
  // = 160 and M_ = 147.
  L_ = target_rate / g;
  M_ = source_rate / g;
  const std::uint32_t phases = static_cast<std::uint32_t>(std::min<std::uint64_t>(L_, kMaxPhases));
  // When the rate goes down, the cut-off is set below the rate ratio to suppress aliasing: 96000
  // to 48000 gives 0.5 - 0.0859375 = 0.4140625. The floor of 0.05 keeps h positive for extreme
  // ratios.
  const double h =
      target_rate >= source_rate
          ? 1.0
          : std::max(static_cast<double>(target_rate) / static_cast<double>(source_rate) - 0.0859375, 0.05);
  coef_ = design_phases(phases, h);
  // The 31 zeros stand for the frames before the start, which the taps of the first outputs reach
  // back to.
  input_.assign(channels_, std::vector<float>(31, 0.0f));
  // The lane table needs an exact phase for each output, which the reduced phase table cannot
  // give, so such ratios stay on compute_one.
  if (L_ > kMaxPhases || lanes == ResampleLanes::One) return;

  // The widest group whose span stays within bounds.
  const bool eight = lanes == ResampleLanes::Widest && detail::avx2_available();
  for (const std::size_t width : {std::size_t{8}, std::size_t{4}}) {
    if (width == 8 && !eight) continue;
    const std::size_t spread = static_cast<std::size_t>(base_of(width - 1));
    if (kTaps + spread > kMaxSpan) continue;
    // base(i + k) - base(i) and the phase of i + k depend only on i modulo L.
    grouped_ = true;
    lanes_ = width;
    period_ = L_;
    row_step_ = gcd_u32(static_cast<std::uint32_t>(period_), static_cast<std::uint32_t>(width));
    // Rounding can move a lane's base one frame further than it does from output 0, hence the
    // extra 1. For 147 / 160 and 8 lanes the spread is 6 and the span 71.
    span_ = kTaps + spread + 1;
    const std::size_t row_floats = span_ * lanes_;
    const std::size_t rows = static_cast<std::size_t>(period_ / row_step_);
    lane_coef_.assign(rows * row_floats + kTableAlignFloats, 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t>(lane_coef_.data());
    // Number of floats to skip to reach a 64-byte boundary. An address 16 bytes past one is 4
    // floats in, so 12 are skipped; the padding added above leaves room for this.
    lane_coef_at_ = (kTableAlignFloats - address / sizeof(float) % kTableAlignFloats) % kTableAlignFloats;
    for (std::size_t i = 0; i < rows; ++i) {
      // Group starts are multiples of the width, so modulo L_ they hit only multiples of the gcd.
      // With L_ = 160 and 8 lanes, 20 rows are enough.
      const std::uint64_t r = i * row_step_;
      const std::uint64_t b0 = base_of(r);
      float* row = lane_coef_.data() + lane_coef_at_ + i * row_floats;
      for (std::size_t k = 0; k < lanes_; ++k) {
        const std::uint64_t d = base_of(r + k) - b0;
        const std::uint64_t phase = (M_ * (r + k)) % L_;
        const float* c = coef_.data() + phase * kTaps;
        // Each lane's taps are shifted by its own base offset and interleaved by lane, so one pass
        // over the span serves all lanes; positions outside a lane's taps stay zero.
        for (int j = 0; j < kTaps; ++j)
          row[(static_cast<std::size_t>(d) + static_cast<std::size_t>(j)) * lanes_ + k] = c[j];
      }
    }
    channel_data_.assign(channels_, nullptr);
    break;
  }
}

std::uint64_t StreamResampler::base_of(std::uint64_t output) const { return M_ * output / L_; }

// Takes whole interleaved frames and appends finished output to out. Outputs near the end of the
// data wait for the next push, or for finish, because their taps look up to 32 frames ahead.
void StreamResampler::push(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out) {
  if (pass_through_) {
    out.insert(out.end(), samples.begin(), samples.end());
    return;
  }
  const std::size_t frames = samples.size() / channels_;
  for (std::size_t c = 0; c < channels_; ++c) {
    std::vector<float>& in = input_[c];
    const std::size_t at = in.size();
    in.resize(at + frames);
    for (std::size_t f = 0; f < frames; ++f) in[at + f] = static_cast<float>(samples[f * channels_ + c]);
  }
  frames_in_ += frames;
  emit(out, L_ * frames_in_ / M_, false);
}

// Called once after the last push. It pads the input with silence, so samples pushed afterwards
// would land behind that gap.
void StreamResampler::finish(std::vector<std::int16_t>& out) {
  if (pass_through_) return;
  emit(out, L_ * frames_in_ / M_, true);
}

void StreamResampler::emit(std::vector<std::int16_t>& out, std::uint64_t limit, bool at_end) {
  if (grouped_) {
    emit_groups(out, limit, at_end);
  } else {
    while (next_output_ < limit) {
      const std::int64_t first = static_cast<std::int64_t>(base_of(next_output_)) - 31;
      // origin_ is the frame number of the first element in input_, so subtracting it turns a
      // frame number into an index.
      const std::size_t need = static_cast<std::size_t>(first - origin_) + kTaps;
      if (input_[0].size() < need) {
        if (!at_end) break;
        for (auto& in : input_) in.resize(need, 0.0f);  // silence past the end
      }
      compute_one(next_output_, out);
      ++next_output_;
    }
  }
  // Frames no later output reads are dropped once they outweigh the rest.
  const std::int64_t keep_from = static_cast<std::int64_t>(base_of(next_output_)) - 31;
  const std::size_t drop = static_cast<std::size_t>(std::max<std::int64_t>(keep_from - origin_, 0));
  // Erasing moves all the frames that remain, so it waits until at least 65536 can go and they
  // make up half the buffer. origin_ must advance with it, or later indexes would point at the
  // wrong frames.
  if (drop >= kPieceFrames && drop * 2 >= input_[0].size()) {
    for (auto& in : input_) in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min(drop, in.size())));
    origin_ += static_cast<std::int64_t>(drop);
  }
}

// Groups start at multiples of the lane count: only the last one, at the end of the
// input, may be short.
void StreamResampler::emit_groups(std::vector<std::int16_t>& out, std::uint64_t limit, bool at_end) {
  while (next_output_ < limit) {
    const std::uint64_t left = limit - next_output_;
    // A short group waits for more input. Emitting it early would leave next_output_ off a lane
    // multiple, where the row lookup no longer fits.
    if (left < lanes_ && !at_end) break;
    const std::size_t wanted =
        left < lanes_ ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(detail::kMaxLaneGroups, left / lanes_));
    std::size_t groups = 0;
    std::size_t need = 0;
    // Counts the groups whose input is complete. On a break, need holds the length that the first
    // incomplete group requires, which the padding below relies on.
    for (; groups < wanted; ++groups) {
      const std::int64_t first = static_cast<std::int64_t>(base_of(next_output_ + groups * lanes_)) - 31;
      need = static_cast<std::size_t>(first - origin_) + span_;
      if (input_[0].size() < need) break;
    }
    if (groups < wanted) {
      if (!at_end) {
        if (groups == 0) break;
      } else {
        for (auto& in : input_) in.resize(need, 0.0f);  // silence past the end
        ++groups;
      }
    }
    // With 11 outputs left and 8 lanes, the first round emits 8 and the next a short group of 3.
    const std::size_t last_lanes = left < lanes_ ? static_cast<std::size_t>(left) : lanes_;
    compute_groups(groups, last_lanes, out);
    next_output_ += (groups - 1) * lanes_ + last_lanes;
  }
}

void StreamResampler::compute_groups(std::size_t groups, std::size_t last_lanes, std::vector<std::int16_t>& out) {
  std::size_t at[detail::kMaxLaneGroups];
  const float* rows[detail::kMaxLaneGroups];
  const float* table = lane_coef_.data() + lane_coef_at_;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint64_t first = next_output_ + g * lanes_;
    at[g] = static_cast<std::size_t>(static_cast<std::int64_t>(base_of(first)) - 31 - origin_);
    // The table repeats every period_ outputs: with a period of 160 and a step of 8, output 168
    // uses row 1.
    rows[g] = table + static_cast<std::size_t>(first % period_ / row_step_) * span_ * lanes_;
  }
  for (std::size_t c = 0; c < channels_; ++c) channel_data_[c] = input_[c].data();
  // Every lane is written; a short last group's extra frames are then cut off.
  const std::size_t o = out.size();
  out.resize(o + groups * lanes_ * channels_);
  const detail::LaneGroups job{channel_data_.data(), channels_, rows, at, groups, span_, out.data() + o};
  if (lanes_ == 8) {
    detail::lane_sums_8(job);
  } else {
    detail::lane_sums_4(job);
  }
  out.resize(o + ((groups - 1) * lanes_ + last_lanes) * channels_);
}

void StreamResampler::compute_one(std::uint64_t output, std::vector<std::int16_t>& out) {
  const std::uint64_t position = M_ * output;
  const std::uint64_t rem = position % L_;
  // Scales the remainder to the stored phases when L_ is too large: with L_ = 48000, a remainder
  // of 24000 selects phase 2048.
  const std::uint64_t phase = L_ <= kMaxPhases ? rem : rem * kMaxPhases / L_;
  const float* c = coef_.data() + phase * kTaps;
  const std::size_t at = static_cast<std::size_t>(static_cast<std::int64_t>(position / L_) - 31 - origin_);
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    const float* x = input_[ch].data() + at;
    float acc = 0.0f;
    for (int j = 0; j < kTaps; ++j) acc += x[j] * c[j];
    out.push_back(clamp_truncate(acc));
  }
}

std::vector<std::int16_t> resample_windowed_sinc(std::span<const std::int16_t> samples, std::size_t channels,
                                                 std::uint32_t source_rate, std::uint32_t target_rate) {
  if (samples.empty() || channels == 0 || source_rate == 0 || target_rate == 0 || source_rate == target_rate)
    return {samples.begin(), samples.end()};
  const std::uint64_t in_frames = samples.size() / channels;
  std::vector<std::int16_t> out;
  out.reserve(static_cast<std::size_t>(static_cast<std::uint64_t>(target_rate) * in_frames / source_rate * channels));
  StreamResampler r(channels, source_rate, target_rate);
  // Feeding in pieces lets the resampler discard input it has used, instead of holding a float
  // copy of the whole sound.
  for (std::uint64_t f = 0; f < in_frames; f += kPieceFrames) {
    const std::uint64_t n = std::min<std::uint64_t>(kPieceFrames, in_frames - f);
    r.push(samples.subspan(static_cast<std::size_t>(f * channels), static_cast<std::size_t>(n * channels)), out);
  }
  r.finish(out);
  return out;
}

NormalizedAudio normalize_decoded_audio(std::span<const std::int16_t> samples, const SignalSpec& spec) {
  // Six channels become two, and zero is treated as mono, matching what the fold returns for each.
  const std::size_t out_channels = spec.channels == 0 ? 1 : std::min<std::size_t>(spec.channels, 2);
  const auto folded = fold_channels_to_stereo(samples, spec.channels, spec.channel_set_known, spec.channel_mask);
  return NormalizedAudio{resample_windowed_sinc(folded, out_channels, spec.sample_rate, core::kMixSampleRate),
                         out_channels};
}

}  // namespace quarn::ingest
