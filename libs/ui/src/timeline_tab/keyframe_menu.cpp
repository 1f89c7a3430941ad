// The keyframe menu the widget asks for with an OpenKeyframeMenu event: a popup in the
// tab's window while the widget's view state keeps its target.
#include <imgui.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/timeline/interaction.hpp"
#include "quarn/ui/timeline_tab/timeline_tab.hpp"

namespace quarn::ui {

namespace {

namespace ev = timeline_event;

// ImGui hashes this name with the current ID stack, so the open, query and begin calls below have
// to run at the same stack level to mean the same popup.
constexpr const char* kPopupId = "##keyframe_menu";

}  // namespace

// Draws the popup's contents and only reports the choice: the keyframe is named by clip, time and
// property, and the edit happens when the pushed event is applied. With no current interpolation,
// no choice is marked, as an empty optional equals none of the values.
void keyframe_context_menu(const KeyframeMenuTarget& target, std::optional<core::Interpolation> current,
                           std::vector<TimelineEvent>& events) {
  // An invisible item that keeps the menu at least 150 pixels wide, whatever the labels measure.
  ImGui::Dummy(ImVec2(150.0f, 0.0f));
  constexpr std::pair<const char*, core::Interpolation> choices[3] = {
      {"Hold", core::Interpolation::Hold},
      {"Linear", core::Interpolation::Linear},
      {"Ease in / out", core::Interpolation::EaseInOut}};
  for (const auto& [label, value] : choices) {
    if (ImGui::Selectable(label, current == value)) {
      events.push_back(ev::SetKeyframeInterpolation{target.clip_id, target.time, target.property, value});
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::Separator();
  if (ImGui::Selectable("Delete keyframe")) {
    events.push_back(ev::DeleteKeyframe{target.clip_id, target.time, target.property});
    ImGui::CloseCurrentPopup();
  }
}

void keyframe_menu_ui(core::EditorState& edit, ViewState& view_state, std::span<const TimelineEvent> events,
                      std::vector<TimelineEvent>& chosen) {
  TimelineViewState& view = view_state.timeline;
  for (const TimelineEvent& e : events) {
    if (std::holds_alternative<ev::OpenKeyframeMenu>(e)) ImGui::OpenPopup(kPopupId);
  }
  if (!view.keyframe_menu) return;
  // A copy, so the contents drawn below do not refer into the view state.
  const KeyframeMenuTarget target = *view.keyframe_menu;
  if (!ImGui::IsPopupOpen(kPopupId)) ImGui::OpenPopup(kPopupId);
  if (ImGui::BeginPopup(kPopupId)) {
    const auto& sequences = edit.project().sequences;
    const std::size_t index = edit.active_sequence;
    // An active index past the end of the list is passed on as a null sequence instead of being
    // used to index it.
    keyframe_context_menu(
        target, keyframe_interpolation(index < sequences.size() ? &sequences[index] : nullptr, target), chosen);
    ImGui::EndPopup();
  } else {
    view.keyframe_menu.reset();
  }
}

}  // namespace quarn::ui
