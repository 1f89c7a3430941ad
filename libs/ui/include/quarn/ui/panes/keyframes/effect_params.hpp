#pragma once
// Effect parameters written at a time: the chain-level edits the chain editor runs,
// the live write of a drag's later frames and the one undoable keyframe change of a
// parameter. A chain's time base is the caller's (clip chains: the clip-local
// playhead).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quarn/core/document/effects.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

// Whose chain an edit addresses in the active sequence: the first clip with the id
// (tracks in order, clips in order), the track with the id, or the master chain.
struct ChainTarget {
  enum class Kind : std::uint8_t { Clip, Track, Master };
  Kind kind = Kind::Master;
  std::string id;  // empty for Master

  [[nodiscard]] static ChainTarget clip(std::string clip_id) { return {Kind::Clip, std::move(clip_id)}; }
  [[nodiscard]] static ChainTarget track(std::string track_id) { return {Kind::Track, std::move(track_id)}; }
  [[nodiscard]] static ChainTarget master() { return {Kind::Master, {}}; }
  friend bool operator==(const ChainTarget&, const ChainTarget&) = default;
};

// One parameter of the effect at `effect_index`, at time `t`. `value` is what a value
// edit writes (as a Float) and what the start form creates a missing parameter with;
// `add` chooses between adding and removing for the toggle form.
struct EffectParamEdit {
  std::string param;
  std::size_t effect_index = 0;
  core::Time t;
  float value = 0.0f;
  bool add = false;
};

enum class ChainKeyframeForm : std::uint8_t { Toggle, Start };

// A missing parameter is created as the constant 0.0 first; a constant takes the
// value, a keyframed parameter gets it in the keyframe exactly at t or a new Linear
// keyframe there. An index outside the chain changes nothing.
void set_effect_param_at(std::vector<core::Effect>& chain, const EffectParamEdit& edit);
// Add: the value at t written at t; remove: the keyframe exactly at t goes (the last
// one leaves a constant of its value). Never creates a missing parameter.
void toggle_effect_param_keyframe(std::vector<core::Effect>& chain, const EffectParamEdit& edit);
// A missing parameter is created as the constant `value`; a constant becomes one
// Linear keyframe at t, a keyframed parameter is left alone.
void start_effect_param_keyframing(std::vector<core::Effect>& chain, const EffectParamEdit& edit);

// A drag's later frame: the value written into the live document's clip or track
// chain with no snapshot; the caller raises the revision and runs the hooks. The
// master chain goes through set_effect_param_at directly.
void set_effect_param_live(std::vector<core::Sequence>& sequences, std::size_t sequence_index,
                           const ChainTarget& target, const EffectParamEdit& edit);

// One undo step that toggles a keyframe or starts animating a parameter; it commits
// even when the target or the parameter is missing.
void commit_clip_chain_edit(core::EditorState& state, const ChainTarget& target, const EffectParamEdit& edit,
                            ChainKeyframeForm form);

}  // namespace quarn::ui
