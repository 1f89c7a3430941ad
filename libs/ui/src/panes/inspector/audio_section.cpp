// The Audio section: the gain keyframe buttons of the first selected audio clip and
// the gain row over every selected clip on an audio track.
#include <vector>

#include <imgui.h>

#include "inspector_sections.hpp"
#include "panes/widgets/pane_text.hpp"
#include "quarn/core/edit/selection_props.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/loudness.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/panes/widgets/keyframes_gain.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// Scale: every gain, constant or curve, times `value`; else the constant `value`.
void write_gain(core::EditorState& edit, GestureStep step, bool scale, float value) {
  const std::set<std::string>& selected = edit.selection;
  const std::vector<std::string> ids(selected.begin(), selected.end());
  const std::size_t seq = edit.active_sequence;
  // A continuing drag's live gains already carry what its earlier frames applied.
  apply_gesture_edit(edit, step == GestureStep::None ? GestureStep::Commit : step,
                     [&](core::Project& p) { core::apply_gain_to_selected_audio_clips(p, seq, ids, scale, value); });
}

}  // namespace

void audio_section(Editor& app) {
  const std::optional<InspectorSelection> sel = read_selection(app.edit, app.panes.inspector.selection);
  if (!sel) return;
  std::vector<core::Animatable<float>> gains;
  const core::Clip* first_audio = nullptr;
  for (const core::ClipboardEntry& e : sel->clips) {
    if (e.track_kind != core::TrackKind::Audio) continue;
    if (first_audio == nullptr) first_audio = &e.clip;
    gains.push_back(e.clip.gain);
  }
  pane_heading("Audio");
  if (first_audio != nullptr) {
    ImGui::SameLine();
    const KeyframeNavState state = keyframe_nav_state(app.edit.playhead, *first_audio, KeyframeProperty::Gain);
    handle_keyframe_buttons(app, KeyframeProperty::Gain,
                            keyframe_nav_buttons(state.keyframed, state.at_keyframe, "the gain"), state);
  }
  const GainSummary summary = gain_summary(gains);
  switch (summary.kind) {
    case GainSummary::Kind::Empty:
      row_label("Gain");
      ImGui::SameLine();
      text("no audio in this selection", 0.0f, true);
      break;
    case GainSummary::Kind::Uniform: {
      float gain = summary.value;
      const SliderRowResponse row = db_slider_row("Gain", gain);
      const GestureStep step = app.panes.inspector.gesture.step(row.response);
      if (row.changed) write_gain(app.edit, step, false, gain);
      break;
    }
    case GainSummary::Kind::Mixed: {
      const auto action = clip_gain_row(summary.keyframed);
      if (!action) break;
      const GestureStep step = app.panes.inspector.gesture.step(action->first);
      const bool scale = action->second.kind == GainRowAction::Kind::Scale;
      write_gain(app.edit, step, scale, scale ? action->second.factor : 1.0f);
      break;
    }
  }
  // The loudness button of the normalise operation follows below the gain.
  ImGui::Dummy(ImVec2(0, 4));
  normalize_selected_loudness(app.edit, app.media, app.analysis);
}

}  // namespace quarn::ui
