#pragma once
// The rows of the Audio & Tracks pane, shared by its files.

#include <cstddef>

#include "quarn/core/document/sequence.hpp"
#include "quarn/ui/panes/audio/audio_pane.hpp"
#include "quarn/ui/panes/audio/state.hpp"

namespace quarn::ui {

struct PaneStates;

// One track's row (label, buttons, and the gain of an audio track); what the user
// asked for goes into `records`.
void mixer_track_row(AudioPaneState& pane, const core::Sequence& seq, std::size_t index, MixerRecords& records);

}  // namespace quarn::ui
