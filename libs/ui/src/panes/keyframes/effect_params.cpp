// Effect parameters written at a time, on a chain, on the live document and as one
// undo step.
#include "quarn/ui/panes/keyframes/effect_params.hpp"

#include <utility>

#include "quarn/core/document/keyframe_time.hpp"
#include "quarn/core/edit/clips.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {
namespace {

using Param = core::Animatable<core::EffectValue>;

// Returns null for an index past the end, which the callers treat as nothing to do. The pointer
// refers into the vector and is good only until the chain is resized.
core::Effect* effect_at(std::vector<core::Effect>& chain, std::size_t index) {
  return index < chain.size() ? &chain[index] : nullptr;
}

// Finds the effect chain a target names inside the given sequence. The result is null when the
// clip or track id is not found; otherwise it points into seq, so it must be used before the
// tracks or clips are rearranged.
std::vector<core::Effect>* chain_of(core::Sequence& seq, const ChainTarget& target) {
  switch (target.kind) {
    case ChainTarget::Kind::Clip: {
      const std::optional<core::ClipLocation> at = core::find_clip(seq, target.id);
      if (!at) return nullptr;
      // Writable access is requested only after the lookup succeeds, so a missing clip leaves the
      // track's clip list untouched.
      return &seq.tracks[at->track].clips.mut()[at->index].effects;
    }
    case ChainTarget::Kind::Track:
      for (core::Track& track : seq.tracks) {
        if (track.id == target.id) return &track.effects;
      }
      return nullptr;
    case ChainTarget::Kind::Master: return &seq.master_effects;
  }
  // Reached only by a kind outside the listed cases, and keeps every path returning a value.
  return nullptr;
}

}  // namespace

// Writes one float at edit.t, creating the parameter if the effect does not hold it yet. An index
// past the end of the chain changes nothing.
void set_effect_param_at(std::vector<core::Effect>& chain, const EffectParamEdit& edit) {
  core::Effect* effect = effect_at(chain, edit.effect_index);
  if (effect == nullptr) return;
  auto it = effect->params.find(edit.param);
  if (it == effect->params.end()) {
    // The 0 is only a starting constant so that set_at below has something to write to.
    it = effect->params.emplace(edit.param, Param::constant(core::EffectValue::make_float(0.0f))).first;
  }
  // The time is passed through keyframe_time_to_write first, because a keyframe at the same moment
  // may be stored as a different fraction.
  it->second.set_at(core::keyframe_time_to_write(it->second, edit.t), core::EffectValue::make_float(edit.value));
}

// Adds or removes a keyframe as edit.add says; edit.value is not used. Unlike the two functions
// that create a missing parameter, this one leaves the effect alone when the parameter is absent.
void toggle_effect_param_keyframe(std::vector<core::Effect>& chain, const EffectParamEdit& edit) {
  core::Effect* effect = effect_at(chain, edit.effect_index);
  if (effect == nullptr || effect->params.empty()) return;
  const auto it = effect->params.find(edit.param);
  if (it == effect->params.end()) return;
  // A stored time may be unreduced (a file's 2/4 under the playhead's 1/2).
  if (edit.add) {
    // The value written is the one the parameter already has at this time, so the new keyframe
    // pins the current result.
    it->second.set_at(core::keyframe_time_to_write(it->second, edit.t), it->second.value_at(edit.t));
  } else if (const auto stored = core::stored_keyframe_time(it->second, edit.t)) {
    // Removal uses the time as stored: for a playhead at 1/2 and a keyframe kept as 2/4, it is 2/4
    // that must be removed.
    it->second.remove_keyframe(*stored);
  }
}

// Turns a parameter into an animated one from edit.t. A missing parameter starts from edit.value,
// while one that exists keeps its own value and edit.value is ignored.
void start_effect_param_keyframing(std::vector<core::Effect>& chain, const EffectParamEdit& edit) {
  core::Effect* effect = effect_at(chain, edit.effect_index);
  if (effect == nullptr) return;
  auto it = effect->params.find(edit.param);
  if (it == effect->params.end()) {
    it = effect->params.emplace(edit.param, Param::constant(core::EffectValue::make_float(edit.value))).first;
  }
  it->second.start_keyframing(edit.t);
}

// Writes directly into the sequences it is given and commits nothing, so the call makes no undo
// step itself. A sequence index out of range, a master target or a chain that is not found is
// ignored.
void set_effect_param_live(std::vector<core::Sequence>& sequences, std::size_t sequence_index,
                           const ChainTarget& target, const EffectParamEdit& edit) {
  if (sequence_index >= sequences.size() || target.kind == ChainTarget::Kind::Master) return;
  if (std::vector<core::Effect>* chain = chain_of(sequences[sequence_index], target)) set_effect_param_at(*chain, edit);
}

// Edits a copy of the project and commits it whole, so the live document stays unchanged until the
// commit. Without an active sequence there is no step at all; that check also allows the sequence
// in the copy to be dereferenced below.
void commit_clip_chain_edit(core::EditorState& state, const ChainTarget& target, const EffectParamEdit& edit,
                            ChainKeyframeForm form) {
  if (active_sequence(state) == nullptr) return;
  core::Project next = state.project();
  if (std::vector<core::Effect>* chain = chain_of(*active_sequence_in(state, next), target)) {
    if (form == ChainKeyframeForm::Toggle) {
      toggle_effect_param_keyframe(*chain, edit);
    } else {
      start_effect_param_keyframing(*chain, edit);
    }
  }
  // The press is a step of its own even when it found nothing to change.
  core::commit_edit(state, std::move(next));
}

}  // namespace quarn::ui
