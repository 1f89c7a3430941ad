#pragma once
// The effect-chain editor: one chain drawn as effect rows (switch, name, move up,
// move down, remove) each followed by a slider row per parameter and, for clip
// chains, keyframe buttons. The Effects pane draws clip chains with it and the
// Audio & Tracks pane track and master chains. Every change is one document edit;
// the editor keeps nothing between frames but the drag in progress.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "quarn/core/document/effects.hpp"
#include "quarn/core/document/project.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/panes/keyframes/effect_params.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;

// A wrapped row of "+ {label}" buttons, one per registry kind of the category in
// registry order, each with its description as hover text; the kind clicked.
std::optional<std::string_view> effect_add_row(core::EffectCategory category);

// The chain `target` names in a sequence of `project`; null when it is missing.
[[nodiscard]] std::vector<core::Effect>* find_chain(core::Project& project, std::size_t sequence,
                                                    const ChainTarget& target);

// The structural edits of one pass: switch, remove, or swap with a neighbour.
struct ChainAction {
  enum class Kind : std::uint8_t { Toggle, Remove, Move };
  Kind kind = Kind::Toggle;
  std::size_t index = 0;
  int step = 0;  // Move: -1 or +1
};

// An index or a destination outside the chain changes nothing.
void apply_chain_action(std::vector<core::Effect>& chain, const ChainAction& action);
// One undo step, also when the chain is missing or nothing changed.
void commit_chain_action(core::EditorState& edit, const ChainTarget& target, const ChainAction& action);

// Draws `chain` (as read at the start of the frame) at local time t and applies at
// most one action after the last row: toggle, else remove, else move, else a
// parameter edit, else a keyframe action.
void effect_chain_ui(Editor& app, const ChainTarget& target, const std::vector<core::Effect>& chain, core::Time t,
                     bool keyframe_buttons);

// The body of a track's chain section: audio add buttons, then the chain at t = 0.
void add_effect_to_track_chain(Editor& app, const core::Track& track);
// The body of the master chain section, the same for the active sequence's master chain.
void add_effect_to_master_chain(Editor& app, const std::vector<core::Effect>& master);

// The audio output follows a playhead that jumped: seek and play while playing,
// pause otherwise.
void sync_audio_to_playhead(Editor& app);

}  // namespace quarn::ui
