#pragma once
// The Inspector's sections, drawn in order. Each reads the selection again from the
// document, so a section drawn later in the frame sees what an earlier one wrote (the
// read is cached on the document's revision, which every write raises).

#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/core/edit/move.hpp"
#include "quarn/render/canvas/preview_canvas.hpp"
#include "quarn/ui/panes/inspector/state.hpp"
#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct MediaState;
struct PaneStates;

// The narrowest column a row of several drag values splits down to.
inline constexpr float kMinDragColumn = 32.0f;

// The selected clips of the active sequence as they stand now.
struct InspectorSelection {
  std::vector<core::ClipboardEntry> clips;  // tracks in order, clips in order
  core::Time t;                             // the primary clip's local playhead
  std::uint32_t width = 0, height = 0;      // the sequence's frame
  float w = 1, h = 1;                       // the same, 1 for a zero size

  [[nodiscard]] const core::Clip& primary() const { return clips.front().clip; }
};

// None when no selected id names a clip of the active sequence.
std::optional<InspectorSelection> read_selection(const core::EditorState& edit, InspectorSelectionCache& cache);
render::CanvasScene canvas_scene(const core::EditorState& edit, const MediaState& media, render::TextRenderer* text);

void transform_section(Editor& app, render::TextRenderer* text);
void crop_section(Editor& app, render::TextRenderer* text);
void speed_section(core::EditorState& edit, InspectorPaneState& pane);
void audio_section(Editor& app);

}  // namespace quarn::ui
