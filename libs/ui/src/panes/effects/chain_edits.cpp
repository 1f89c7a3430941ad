// The chain editor's document edits: finding the chain a target names, the
// structural actions, the add buttons' additions, and the audio follow of a jump.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transport.hpp"
#include "quarn/ui/panes/effects/effect_chain.hpp"
#include "quarn/ui/panes/effects/effects_pane.hpp"

namespace quarn::ui {

// Finds effect chains by target and edits them, either on a project copy that is then committed or
// inside a sequence edit. A chain is named by sequence index and target rather than by pointer, so
// it can be looked up again in whichever project is being changed. The returned pointer reaches
// into the project passed in and is null when the sequence, clip or track is not there. Callers
// must test it and drop it before that project changes.
std::vector<core::Effect>* find_chain(core::Project& project, std::size_t sequence, const ChainTarget& target) {
  if (sequence >= project.sequences.size()) return nullptr;
  core::Sequence& seq = project.sequences[sequence];
  switch (target.kind) {
    case ChainTarget::Kind::Clip:
      for (core::Track& track : seq.tracks) {
        // Read through const so that searching a track does not ask for a writable clip list; only
        // the track holding the clip is written.
        const auto& clips = std::as_const(track).clips.get();
        const auto at =
            std::find_if(clips.begin(), clips.end(), [&](const core::Clip& c) { return c.id == target.id; });
        // The index first: writing may clone the list and leave `at` in the old one.
        if (at == clips.end()) continue;
        const auto index = static_cast<std::size_t>(at - clips.begin());
        return &track.clips.mut()[index].effects;
      }
      return nullptr;
    case ChainTarget::Kind::Track:
      for (core::Track& track : seq.tracks)
        if (track.id == target.id) return &track.effects;
      return nullptr;
    case ChainTarget::Kind::Master: return &seq.master_effects;
  }
  return nullptr;
}

// Changes the chain in place. An index past the end, as when the chain has shrunk since it was
// drawn, leaves it alone.
void apply_chain_action(std::vector<core::Effect>& chain, const ChainAction& action) {
  const std::size_t i = action.index;
  if (i >= chain.size()) return;
  switch (action.kind) {
    case ChainAction::Kind::Toggle: chain[i].enabled = !chain[i].enabled; break;
    case ChainAction::Kind::Remove: chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i)); break;
    case ChainAction::Kind::Move: {
      // Signed arithmetic lets a step go below zero and be caught: index 0 with step -1 gives -1,
      // and index 2 of 3 with step +1 gives 3, so neither swaps.
      const auto j = static_cast<std::ptrdiff_t>(i) + action.step;
      if (j >= 0 && j < static_cast<std::ptrdiff_t>(chain.size()))
        std::swap(chain[i], chain[static_cast<std::size_t>(j)]);
      break;
    }
  }
}

// Works on a copy of the project and hands it over whole, so the current document stays as it was
// until the commit.
void commit_chain_action(core::EditorState& edit, const ChainTarget& target, const ChainAction& action) {
  core::Project next = edit.project();
  if (auto* chain = find_chain(next, edit.active_sequence, target)) apply_chain_action(*chain, action);
  // Moving the first effect up still records a step, so every press is undoable alike.
  core::commit_edit(edit, std::move(next));
}

void add_effect_to_clip(core::EditorState& edit, std::string_view kind) {
  const auto& selected = edit.selection;
  if (selected.empty()) {
    edit.status_line = "Select a clip first";
    return;
  }
  // The effect's category decides which tracks are eligible: audio effects go to selected clips on
  // audio tracks, and other categories to those on video tracks.
  const core::TrackKind wanted =
      core::EffectSpec::category_of(kind) == static_cast<std::uint8_t>(core::EffectCategory::Audio)
          ? core::TrackKind::Audio
          : core::TrackKind::Video;
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    for (core::Track& track : seq.tracks) {
      if (track.kind != wanted) continue;
      // Refers to the track's list holder, not to the list inside it, so `clips[i]` still reads
      // the current list after `mut()` has cloned it. Tracks without a selected clip are never
      // opened for writing.
      const auto& clips = std::as_const(track).clips;
      for (std::size_t i = 0; i < clips.size(); ++i) {
        if (selected.contains(clips[i].id)) (void)core::append_new_effect(track.clips.mut()[i].effects, kind);
      }
    }
  });
  edit.status_line = fmt::format("Added {}", kind);
}

void sync_audio_to_playhead(Editor& app) { audio_follow(app); }

}  // namespace quarn::ui
