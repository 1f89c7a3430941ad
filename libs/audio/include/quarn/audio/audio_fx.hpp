#pragma once
// Audio effect instances ready to run: parameters on the sample grid and the filter
// state that evolves as blocks pass through them.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/audio/mix_segment.hpp"

namespace quarn::core {
struct Effect;
}

namespace quarn::audio {

// Filter and limiter memory exists for this many channels.
inline constexpr std::size_t kFxChannels = 8;

// One parameter in sample time, relative to whatever the chain is evaluated against
// (the clip start for a clip's chain, the sequence start for track and master).
struct ParamCurve {
  std::vector<AutomationPoint> points;  // time order, equal offsets allowed
  float value = 0.0f;                   // used when there are no points

  [[nodiscard]] float value_at(std::uint64_t position) const noexcept;

  // The effect's parameter on the sample grid: its registry default when the effect
  // does not carry it; a keyframed curve of floats as points anchored at time 0; a
  // constant, or a curve holding any other kind of value, as its value at time 0.
  [[nodiscard]] static ParamCurve from_effect_param(const core::Effect& effect, std::string_view name,
                                                    std::uint32_t sample_rate);
};

// The parameters the mix reads of each audio effect kind, in order; empty for other kinds.
[[nodiscard]] std::span<const std::string_view> audio_fx_param_names(std::string_view kind) noexcept;

// Evaluates points like a parameter curve: first value up to the first offset, last
// value from the last offset on, linear in between.
[[nodiscard]] float evaluate_points(const std::vector<AutomationPoint>& points, std::uint64_t position) noexcept;

struct Biquad {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  std::array<float, kFxChannels> s1{};
  std::array<float, kFxChannels> s2{};
  bool bypass = true;
};

struct Eq {
  ParamCurve highpass_hz, low_db, mid_db, high_db;
  // high-pass, low shelf, mid peak, high shelf
  std::array<Biquad, 4> sections{};
};

struct Compressor {
  ParamCurve threshold_db, ratio, attack_ms, release_ms, makeup_db;
  float envelope = 0.0f;
};

struct Gate {
  ParamCurve threshold_db, hold_ms, release_ms;
  float envelope = 0.0f;
  float gain = 0.0001f;
  float hold = 0.0f;  // frames left
  bool open = false;
};

struct Limiter {
  ParamCurve ceiling_db;
  std::array<std::array<float, 3>, kFxChannels> history{};  // last three samples, oldest first
  float gain = 1.0f;
};

using AudioFxKind = std::variant<Eq, Compressor, Gate, Limiter>;

// An effect as the mix receives it from the document: its registry kind and its
// parameters already placed on the sample grid. Parameters the effect does not
// carry are filled with the registry defaults by whoever builds this.
struct AudioEffectInput {
  std::string id;
  std::string kind;  // registry kind, e.g. "eq", "limiter"
  bool enabled = true;
  bool is_audio = true;  // the registry lists the kind as an audio effect
  std::vector<std::pair<std::string, ParamCurve>> params;

  [[nodiscard]] const ParamCurve* param(std::string_view name) const noexcept;
};

struct AudioFx {
  std::string id;
  AudioFxKind kind;

  // None unless the kind is exactly "eq", "gate", "limiter" or "compressor". A
  // parameter the input does not carry reads 0.
  [[nodiscard]] static std::optional<AudioFx> from_effect(const AudioEffectInput& effect);
  [[nodiscard]] static std::optional<AudioFx> from_effect(const core::Effect& effect, std::uint32_t sample_rate);

  void reset() noexcept;
};

struct AudioFxChain {
  std::vector<AudioFx> effects;
  std::uint32_t sample_rate = core::kMixSampleRate;

  // Applies the chain in place to the whole frames of an interleaved block. Every
  // parameter is evaluated once, at position.
  void process(float* buf, std::size_t n, std::size_t channels, std::uint64_t position) noexcept;
  // Back to the initial filter state; equaliser coefficients and bypass flags stay.
  void reset() noexcept;
  // State of effects with the same id and kind in the other chain.
  void copy_state_from(const AudioFxChain& other) noexcept;

  [[nodiscard]] bool empty() const noexcept { return effects.empty(); }
};

// The enabled audio effects of a list, in order, as a chain's effect list.
[[nodiscard]] std::vector<AudioFx> collect_audio_effect_params(const std::vector<AudioEffectInput>& effects);
[[nodiscard]] std::vector<AudioFx> collect_audio_effect_params(const std::vector<core::Effect>& effects,
                                                               std::uint32_t sample_rate);

// A document effect as the plan's input: registry category, and every parameter the
// mix reads of its kind on the sample grid.
[[nodiscard]] AudioEffectInput audio_effect_input(const core::Effect& effect, std::uint32_t sample_rate);
[[nodiscard]] std::vector<AudioEffectInput> audio_effect_inputs(const std::vector<core::Effect>& effects,
                                                                std::uint32_t sample_rate);

// Per-effect processing over whole frames (frames = n / channels).
void process_compressor(Compressor& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                        std::uint32_t sample_rate) noexcept;
void process_gate(Gate& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                  std::uint32_t sample_rate) noexcept;
void process_limiter(Limiter& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                     std::uint32_t sample_rate) noexcept;
void process_eq(Eq& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                std::uint32_t sample_rate) noexcept;

// The largest absolute sample of a frame, NaN ignored; 0 when every sample is 0 or NaN.
// Written without branches, which noise would mispredict: the peak starts at +0 and
// only a larger value replaces it, so the sign of a zero or a NaN never shows.
[[nodiscard]] inline float frame_peak(const float* frame, std::size_t channels) noexcept {
  float peak = 0.0f;
  for (std::size_t k = 0; k < channels; ++k) {
    const float a = std::fabs(frame[k]);
    peak = a > peak ? a : peak;  // false for NaN
  }
  return peak;
}

}  // namespace quarn::audio
