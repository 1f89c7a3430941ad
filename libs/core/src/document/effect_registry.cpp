/*
 * Holds the fixed table of effects and answers queries about it by name. Each registry entry
 * refers to one of the parameter arrays above it, which live as long as the program, so the
 * pointers and spans handed out stay valid. The queries for a category or a default both go
 * through lookup(), and a miss gives a plain fallback value instead of an error. New effects copy
 * their starting parameters from here, and Effect::param_at comes back here when an effect has no
 * usable value of its own.
 */
#include <array>

#include "quarn/core/document/effects.hpp"

namespace quarn::core {
namespace {

// A row holds the stored key, the label and the default, with the lowest and highest value in the
// last two columns. The keys must match the names evaluate_motion_effects asks for: after a rename
// on one side only, param_at finds neither a value nor a default and returns 0.
constexpr std::array<ParamSpec, 2> kFade{{
    {"in_secs", "fade in (s)", 0.5f, 0, 0.0f, 10.0f},
    {"out_secs", "fade out (s)", 0.5f, 0, 0.0f, 10.0f},
}};
// With the defaults the zoom goes from 1 to 1.25 without pan, so the crop shrinks from the full
// frame to its middle 0.8. The minimum zoom of 1 is also the floor the evaluation applies.
constexpr std::array<ParamSpec, 4> kKenBurns{{
    {"zoom_start", "zoom start", 1.0f, 0, 1.0f, 3.0f},
    {"zoom_end", "zoom end", 1.25f, 0, 1.0f, 3.0f},
    {"pan_x", "pan x", 0.0f, 0, -1.0f, 1.0f},
    {"pan_y", "pan y", 0.0f, 0, -1.0f, 1.0f},
}};
// The shortest duration offered, 0.05, lies above the 0.01 floor used in evaluation.
constexpr std::array<ParamSpec, 2> kPopIn{{
    {"secs", "duration (s)", 0.35f, 0, 0.05f, 2.0f},
    {"overshoot", "overshoot", 0.2f, 0, 0.0f, 0.6f},
}};
constexpr std::array<ParamSpec, 3> kDropShadow{{
    {"offset_x", "offset x", 0.006f, 0, -0.1f, 0.1f},
    {"offset_y", "offset y", 0.008f, 0, -0.1f, 0.1f},
    {"opacity", "opacity", 0.6f, 0, 0.0f, 1.0f},
}};
constexpr std::array<ParamSpec, 5> kColor{{
    {"exposure", "exposure (stops)", 0.0f, 0, -4.0f, 4.0f},
    {"contrast", "contrast", 0.0f, 0, -1.0f, 1.0f},
    {"saturation", "saturation", 1.0f, 0, 0.0f, 2.0f},
    {"temperature", "temperature", 0.0f, 0, -1.0f, 1.0f},
    {"tint", "tint", 0.0f, 0, -1.0f, 1.0f},
}};
constexpr std::array<ParamSpec, 1> kBlur{{
    {"radius", "radius (px)", 8.0f, 0, 0.0f, 64.0f},
}};
constexpr std::array<ParamSpec, 2> kSharpen{{
    {"amount", "amount", 0.6f, 0, 0.0f, 3.0f},
    {"radius", "radius (px)", 2.0f, 0, 0.5f, 8.0f},
}};
constexpr std::array<ParamSpec, 3> kVignette{{
    {"amount", "amount", 0.35f, 0, 0.0f, 1.0f},
    {"size", "size", 0.75f, 0, 0.2f, 1.5f},
    {"softness", "softness", 0.5f, 0, 0.05f, 1.0f},
}};
constexpr std::array<ParamSpec, 4> kEq{{
    {"highpass_hz", "high-pass (Hz)", 80.0f, 0, 0.0f, 300.0f},
    {"low_db", "low 120 Hz (dB)", 0.0f, 0, -15.0f, 15.0f},
    {"mid_db", "presence 2.5 kHz (dB)", 0.0f, 0, -15.0f, 15.0f},
    {"high_db", "high 8 kHz (dB)", 0.0f, 0, -15.0f, 15.0f},
}};
constexpr std::array<ParamSpec, 5> kCompressor{{
    {"threshold_db", "threshold (dB)", -18.0f, 0, -60.0f, 0.0f},
    {"ratio", "ratio", 3.0f, 0, 1.0f, 20.0f},
    {"attack_ms", "attack (ms)", 5.0f, 0, 0.1f, 100.0f},
    {"release_ms", "release (ms)", 120.0f, 0, 10.0f, 1000.0f},
    {"makeup_db", "makeup (dB)", 0.0f, 0, 0.0f, 24.0f},
}};
constexpr std::array<ParamSpec, 3> kGate{{
    {"threshold_db", "threshold (dB)", -45.0f, 0, -80.0f, 0.0f},
    {"hold_ms", "hold (ms)", 150.0f, 0, 0.0f, 1000.0f},
    {"release_ms", "release (ms)", 80.0f, 0, 5.0f, 500.0f},
}};
constexpr std::array<ParamSpec, 1> kLimiter{{
    {"ceiling_db", "ceiling (dBTP)", -1.0f, 0, -6.0f, 0.0f},
}};

// The array size has to follow the number of entries: one too many does not compile, while one too
// few leaves a blank entry at the end.
const std::array<EffectSpec, 12> kRegistry{{
    {"fade", "Fade", "Ramps opacity in at the start and out at the end.", kFade, EffectCategory::Motion},
    {"ken_burns", "Ken Burns", "Slow zoom and pan, for giving a still some motion.", kKenBurns, EffectCategory::Motion},
    {"pop_in", "Pop in", "Springs up from nothing with a slight overshoot.", kPopIn, EffectCategory::Motion},
    {"drop_shadow", "Drop shadow", "Offset dark copy beneath, to lift a title off the frame.", kDropShadow,
     EffectCategory::Motion},
    {"color", "Color",
     "Exposure, contrast, saturation and white balance \xE2\x80\x94 the four sliders everyone reaches for, in one "
     "pass.",
     kColor, EffectCategory::Video},
    {"blur", "Blur", "Separable gaussian blur. Keyframe the radius for a blur-in reveal.", kBlur,
     EffectCategory::Video},
    {"sharpen", "Sharpen", "Unsharp mask: brings back the bite a soft source lost.", kSharpen, EffectCategory::Video},
    {"vignette", "Vignette", "Darkens the frame's edges to pull the eye to its middle.", kVignette,
     EffectCategory::Video},
    {"eq", "EQ", "High-pass plus three bands: rumble removal and voice shaping.", kEq, EffectCategory::Audio},
    {"compressor", "Compressor", "Evens out a voice track. Zero lookahead, soft knee.", kCompressor,
     EffectCategory::Audio},
    {"gate", "Gate", "Silences breath and keyboard bleed between phrases without cutting time.", kGate,
     EffectCategory::Audio},
    {"limiter", "Limiter",
     "True-peak ceiling with a fixed fast release. On the master chain it is what stops a normalized mix from "
     "clipping.",
     kLimiter, EffectCategory::Audio},
}};

}  // namespace

std::span<const EffectSpec> EffectSpec::all() noexcept { return kRegistry; }

// Compares the kind exactly, including case, and returns the first match. The pointer leads into
// the registry itself, so the caller must not free it.
const EffectSpec* EffectSpec::lookup(std::string_view kind) noexcept {
  for (const EffectSpec& spec : kRegistry) {
    if (spec.kind == kind) return &spec;
  }
  return nullptr;
}

// 255 stands for an unknown kind, so no category may ever take that value.
std::uint8_t EffectSpec::category_of(std::string_view kind) noexcept {
  const EffectSpec* spec = lookup(kind);
  return spec ? static_cast<std::uint8_t>(spec->category) : 255;
}

// An unknown kind and an unknown parameter both give 0, which cannot be told from a real default
// of 0. For "ken_burns", "zoom_end" gives 1.25, while both "pan_x" and a misspelt name give 0.
float EffectSpec::param_default(std::string_view kind, std::string_view name) noexcept {
  if (const EffectSpec* spec = lookup(kind)) {
    for (const ParamSpec& p : spec->params) {
      if (p.name == name) return p.default_value;
    }
  }
  return 0.0f;
}

}  // namespace quarn::core
