#pragma once
// The Inspector: the transform, crop, speed and time settings and the audio gain of
// the clips selected on the timeline. It shows the first selected clip in track order
// and applies every edit to all selected clips, each at its own clip-local playhead,
// one undo step per change (a drag is one step as a whole). It keeps nothing between
// frames beyond the aspect lock, the keyframe property on the application and the
// selected clips as last read (state.hpp).

#include <array>
#include <vector>

#include "quarn/ui/panes/inspector/state.hpp"

namespace quarn::render {
class TextRenderer;
}

namespace quarn::core {
struct EditorState;
}

namespace quarn::ui {

class App;
struct Editor;

void inspector_pane_ui(App& app);
// The same without the App's text renderer (the editor model alone): overlay clips
// are then taken to cover the whole frame.
void inspector_pane_ui(Editor& app, render::TextRenderer* text);

// The selected clips of `seq` (the active sequence) in track and clip order, read
// again only when the document, the active sequence or the selection changed since
// `cache` was filled.
const std::vector<core::ClipboardEntry>& selected_clips(const core::EditorState& edit, const core::Sequence& seq,
                                                        InspectorSelectionCache& cache);

// The rules behind the rows, shown here so that they are checked without a window.

// The locked Scale field: the ratio of the typed percentage to the current x scale
// applied to both axes (a ratio that is not a positive finite number counts as 1),
// each clamped to [0.05, 5].
[[nodiscard]] std::array<float, 2> locked_scale(std::array<float, 2> current, float percent) noexcept;
// The speed the row shows: the stored one kept in [0.01, 100], 1 for one that is not
// a positive finite number.
[[nodiscard]] float shown_speed(float stored) noexcept;
// What an edited speed stores: the value kept in [0.01, 100].
[[nodiscard]] float stored_speed(float edited) noexcept;

}  // namespace quarn::ui
