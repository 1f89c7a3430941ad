// The Inspector's column: the empty-selection message, then its sections in order.
#include "quarn/ui/panes/inspector/inspector_pane.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "inspector_sections.hpp"
#include "quarn/core/value/values.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

// Copies the selected clips only when the history, its revision, the active sequence or the
// selection differs from the last read. The returned reference points into the cache, and the next
// miss overwrites it.
const std::vector<core::ClipboardEntry>& selected_clips(const core::EditorState& edit, const core::Sequence& seq,
                                                        InspectorSelectionCache& cache) {
  const core::UndoHistory& h = edit.history;
  if (cache.valid && cache.history == h.id() && cache.revision == h.revision() &&
      cache.sequence == edit.active_sequence && cache.selection == edit.selection)
    return cache.clips;
  const std::vector<std::string> ids(edit.selection.begin(), edit.selection.end());
  cache.clips = core::copy_clips_by_id(seq, ids);
  cache.history = h.id();
  cache.revision = h.revision();
  cache.sequence = edit.active_sequence;
  cache.selection = edit.selection;
  cache.valid = true;
  return cache.clips;
}

// A result holds at least one clip, which primary() relies on. The clips may come from the cache,
// but the local time is worked out on each call, because the playhead is not part of the cache
// key.
std::optional<InspectorSelection> read_selection(const core::EditorState& edit, InspectorSelectionCache& cache) {
  const core::Sequence* seq = active_sequence(edit);
  if (seq == nullptr || edit.selection.empty()) return std::nullopt;
  InspectorSelection s;
  s.clips = selected_clips(edit, *seq, cache);
  if (s.clips.empty()) return std::nullopt;
  s.t = s.primary().local_time(edit.playhead);
  s.width = seq->target.resolution.width;
  s.height = seq->target.resolution.height;
  s.w = s.width == 0 ? 1.0f : float(s.width);
  s.h = s.height == 0 ? 1.0f : float(s.height);
  return s;
}

// The scene points into the editor state and the media state without owning either, so it must not
// outlive them.
render::CanvasScene canvas_scene(const core::EditorState& edit, const MediaState& media, render::TextRenderer* text) {
  return {active_sequence(edit), &edit.project().media_bin, &media.picture_sizes, text};
}

std::array<float, 2> locked_scale(std::array<float, 2> current, float percent) noexcept {
  float ratio = (percent / 100.0f) / std::fmax(current[0], 0.000001f);
  if (!std::isfinite(ratio) || !(ratio > 0.0f)) ratio = 1.0f;
  using core::Transform;
  return {std::clamp(current[0] * ratio, Transform::kMinScale, Transform::kMaxScale),
          std::clamp(current[1] * ratio, Transform::kMinScale, Transform::kMaxScale)};
}

// Zero, negative and non-finite speeds show as 1; 250 shows as 100.
float shown_speed(float stored) noexcept {
  if (!std::isfinite(stored) || !(stored > 0.0f)) return 1.0f;
  return std::clamp(stored, 0.01f, 100.0f);
}

// Unlike shown_speed, only NaN becomes 1 here. Zero or a negative value goes to 0.01, and infinity
// to 100.
float stored_speed(float edited) noexcept { return std::isnan(edited) ? 1.0f : std::clamp(edited, 0.01f, 100.0f); }

void inspector_pane_ui(Editor& app, render::TextRenderer* text_renderer) {
  if (app.edit.selection.empty()) {
    text("Select a clip on the timeline to inspect and crop.", 0.0f, true);
    return;
  }
  // Selected ids may name no clip of the active sequence, in which case nothing is drawn.
  if (!read_selection(app.edit, app.panes.inspector.selection)) return;
  transform_section(app, text_renderer);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  crop_section(app, text_renderer);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::Separator();
  speed_section(app.edit, app.panes.inspector);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::Separator();
  audio_section(app);
}

// The text renderer is optional, and the sections receive null while there is none.
void inspector_pane_ui(App& app) {
  inspector_pane_ui(static_cast<Editor&>(app), app.rendering.text ? &*app.rendering.text : nullptr);
}

}  // namespace quarn::ui
