#pragma once
// The Effects pane: the effect chains of the first selected video clip (motion and
// video effects) and the first selected audio clip (audio effects), with the add
// buttons of their categories.

#include <string_view>

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;

// Appends a new instance of `kind` to every selected clip on a track of the kind's
// sort (audio effects to audio clips, the others to video clips), each under an id
// unused in its own chain; one undo step, status "Added {kind}".
void add_effect_to_clip(core::EditorState& edit, std::string_view kind);

// The pane body, called by the dock inside a vertical scroll area.
void effects_pane_ui(Editor& app);

}  // namespace quarn::ui
