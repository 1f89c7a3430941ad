/*
 * Builds the audio effects of a chain from their plain inputs, runs them in order over a buffer,
 * and clears or hands over their running state. Each effect is one alternative of a variant, and
 * reset, copy_fx_state and process each branch on its type, with the limiter as the final else.
 * Parameter curves and running state live side by side in an effect: reset and copying touch the
 * state alone, so a rebuilt chain can take new curves and still continue the old sound.
 */
#include <type_traits>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

namespace {

// A parameter missing from the input becomes a default-constructed curve instead of an error.
ParamCurve param_or_zero(const AudioEffectInput& effect, std::string_view name) {
  const ParamCurve* p = effect.param(name);
  return p ? *p : ParamCurve{};
}

}  // namespace

// These names are the contract between audio_effect_input, which fills params from them, and
// AudioFx::from_effect, which looks them up again. A name changed in one place alone would
// silently fall back to a default curve. The arrays are static, so the returned span stays valid.
std::span<const std::string_view> audio_fx_param_names(std::string_view kind) noexcept {
  static constexpr std::string_view kEq[] = {"highpass_hz", "low_db", "mid_db", "high_db"};
  static constexpr std::string_view kCompressor[] = {"threshold_db", "ratio", "attack_ms", "release_ms", "makeup_db"};
  static constexpr std::string_view kGate[] = {"threshold_db", "hold_ms", "release_ms"};
  static constexpr std::string_view kLimiter[] = {"ceiling_db"};
  if (kind == "eq") return kEq;
  if (kind == "compressor") return kCompressor;
  if (kind == "gate") return kGate;
  if (kind == "limiter") return kLimiter;
  return {};
}

// The curves are passed by position, so their order here must follow the member order of each
// effect struct. An unknown kind gives nullopt.
std::optional<AudioFx> AudioFx::from_effect(const AudioEffectInput& e) {
  auto p = [&e](std::string_view name) { return param_or_zero(e, name); };
  if (e.kind == "eq") {
    return AudioFx{e.id, Eq{p("highpass_hz"), p("low_db"), p("mid_db"), p("high_db"), {}}};
  }
  if (e.kind == "compressor") {
    return AudioFx{e.id, Compressor{p("threshold_db"), p("ratio"), p("attack_ms"), p("release_ms"), p("makeup_db")}};
  }
  if (e.kind == "gate") return AudioFx{e.id, Gate{p("threshold_db"), p("hold_ms"), p("release_ms")}};
  if (e.kind == "limiter") return AudioFx{e.id, Limiter{p("ceiling_db")}};
  return std::nullopt;
}

// Keeps the order of the effects, which is the order process applies them in. Disabled, non-audio
// and unknown ones leave no gap.
std::vector<AudioFx> collect_audio_effect_params(const std::vector<AudioEffectInput>& effects) {
  std::vector<AudioFx> out;
  for (const auto& e : effects) {
    if (!e.enabled || !e.is_audio) continue;
    if (auto fx = AudioFx::from_effect(e)) out.push_back(std::move(*fx));
  }
  return out;
}

// Brings each effect back to silence before the first sample. Curves and filter coefficients stay
// as they are.
void AudioFx::reset() noexcept {
  std::visit(
      [](auto& fx) {
        using T = std::decay_t<decltype(fx)>;
        if constexpr (std::is_same_v<T, Eq>) {
          for (auto& s : fx.sections) {
            s.s1.fill(0.0f);
            s.s2.fill(0.0f);
          }
        } else if constexpr (std::is_same_v<T, Compressor>) {
          fx.envelope = 0.0f;
        } else if constexpr (std::is_same_v<T, Gate>) {
          fx.envelope = 0.0f;
          // The closed gain, -80 dB, is the same floor process_gate falls towards, so the gate
          // starts fully shut and fades in when it opens.
          fx.gain = 0.0001f;
          fx.hold = 0.0f;
          fx.open = false;
        } else {
          for (auto& h : fx.history) h.fill(0.0f);
          // Unity gain: the limiter starts without any reduction to recover from.
          fx.gain = 1.0f;
        }
      },
      kind);
}

void AudioFxChain::reset() noexcept {
  for (auto& fx : effects) fx.reset();
}

namespace {

// State moves only between effects of the same type. The index check also guarantees that std::get
// below cannot throw, which would end the program inside a noexcept function.
void copy_fx_state(AudioFxKind& to, const AudioFxKind& from) noexcept {
  if (to.index() != from.index()) return;
  std::visit(
      [&from](auto& dst) {
        using T = std::decay_t<decltype(dst)>;
        const T& src = std::get<T>(from);
        if constexpr (std::is_same_v<T, Eq>) {
          // Only the memories are copied; process_eq designs the coefficients anew from the
          // destination's own curves.
          for (std::size_t i = 0; i < dst.sections.size(); ++i) {
            dst.sections[i].s1 = src.sections[i].s1;
            dst.sections[i].s2 = src.sections[i].s2;
          }
        } else if constexpr (std::is_same_v<T, Compressor>) {
          dst.envelope = src.envelope;
        } else if constexpr (std::is_same_v<T, Gate>) {
          dst.envelope = src.envelope;
          dst.gain = src.gain;
          dst.hold = src.hold;
          dst.open = src.open;
        } else {
          dst.history = src.history;
          dst.gain = src.gain;
        }
      },
      to);
}

}  // namespace

// Effects are matched by id rather than by place, so reordering a chain keeps each one's state. An
// effect without a match keeps the state it has.
void AudioFxChain::copy_state_from(const AudioFxChain& other) noexcept {
  for (auto& fx : effects) {
    for (const auto& old : other.effects) {
      if (old.id != fx.id) continue;
      copy_fx_state(fx.kind, old.kind);  // the first with that id decides, whatever its kind
      break;
    }
  }
}

// Here n counts samples, not frames: 1024 samples in 2 channels are 512 frames. Samples of an
// incomplete last frame are left unprocessed. Each effect works in place on the output of the one
// before, and they all read their curves at the same position.
void AudioFxChain::process(float* buf, std::size_t n, std::size_t channels, std::uint64_t position) noexcept {
  if (channels == 0 || effects.empty()) return;
  const std::size_t frames = n / channels;
  for (auto& fx : effects) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, Eq>) {
            process_eq(e, buf, frames, channels, position, sample_rate);
          } else if constexpr (std::is_same_v<T, Compressor>) {
            process_compressor(e, buf, frames, channels, position, sample_rate);
          } else if constexpr (std::is_same_v<T, Gate>) {
            process_gate(e, buf, frames, channels, position, sample_rate);
          } else {
            process_limiter(e, buf, frames, channels, position, sample_rate);
          }
        },
        fx.kind);
  }
}

}  // namespace quarn::audio
