/*
 * Draws the keyframe buttons of a property and the gain row for clips that have no single gain to
 * show. Neither changes the document: a click or drag comes back as an action for the caller to
 * apply. gain_summary tells whether a set of gains shares one constant value or is mixed, and
 * whether keyframes are the reason.
 */
#include "quarn/ui/panes/widgets/keyframes_gain.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {

// Returns the action of the button clicked in this frame, or None. A property that is not animated
// gets the first button alone, since there are no keyframes to step through.
KeyframeNavAction keyframe_nav_buttons(bool animated, bool keyframe_at_playhead, std::string_view property) {
  KeyframeNavAction action = KeyframeNavAction::None;
  const std::string toggle = animated ? fmt::format("Stop animating {} (collapses its keyframes)", property)
                                      : fmt::format("Animate {}: edits write keyframes at the playhead", property);
  const std::string name(property);
  // Logged under the property's name so that tests and scripts can find each button.
  auto logged = [&](Response r, std::string_view part, std::string_view hover, bool selected) {
    log_last_item(name + "." + std::string(part), hover, selected);
    return r.clicked;
  };
  if (logged(icon_button_sized(Icon::Keyframe, 20.0f, 18.0f, toggle, animated), "animate", toggle, animated)) {
    action = KeyframeNavAction::ToggleAnimation;
  }
  if (!animated) return action;
  ImGui::SameLine();
  if (logged(icon_button_sized(Icon::PrevKeyframe, 20.0f, 18.0f, "Previous keyframe", false), "previous",
             "Previous keyframe", false)) {
    action = KeyframeNavAction::PreviousKeyframe;
  }
  ImGui::SameLine();
  const std::string_view key_hover =
      keyframe_at_playhead ? "Remove the keyframe at the playhead" : "Add a keyframe at the playhead";
  if (logged(icon_button_sized(Icon::Keyframe, 20.0f, 18.0f, key_hover, keyframe_at_playhead), "key", key_hover,
             keyframe_at_playhead)) {
    action = KeyframeNavAction::ToggleKeyframe;
  }
  ImGui::SameLine();
  if (logged(icon_button_sized(Icon::NextKeyframe, 20.0f, 18.0f, "Next keyframe", false), "next", "Next keyframe",
             false)) {
    action = KeyframeNavAction::NextKeyframe;
  }
  return action;
}

// One keyframed gain is enough to make the set mixed. An empty set gives a default summary.
GainSummary gain_summary(std::span<const core::Animatable<float>> gains) {
  if (gains.empty()) return {};
  for (const auto& g : gains) {
    // Checked for the whole set first, because the code below dereferences constant_value(), which
    // needs a gain that is not keyframed.
    if (g.is_keyframed()) return {GainSummary::Kind::Mixed, 0.0f, true};
  }
  const float first = *gains.front().constant_value();
  // Comparing neighbours is enough: if each equals the one before it, all equal the first.
  for (std::size_t i = 1; i < gains.size(); ++i) {
    // NaN never compares equal, so a NaN gain makes the set mixed.
    if (!(*gains[i - 1].constant_value() == *gains[i].constant_value())) return {GainSummary::Kind::Mixed, 0.0f, false};
  }
  // A single gain has no neighbour to compare with, so a lone NaN is caught here by comparing it
  // with itself.
  if (!(first == first)) return {GainSummary::Kind::Mixed, 0.0f, false};
  return {GainSummary::Kind::Uniform, first, false};
}

// Returns nothing on a frame without a reset or a movement. A drag is reported as a factor to
// multiply gains by, which keeps their ratios.
std::optional<std::pair<Response, GainRowAction>> clip_gain_row(bool keyframed) {
  const std::string_view hint = keyframed ? "keyframed" : "mixed";
  const std::string_view explanation =
      keyframed ? "This clip's gain is a curve over time. Dragging scales the whole curve, keeping its shape."
                : "The selected clips have different gains. Dragging moves them together, keeping the balance "
                  "between them.";
  ImGui::PushID("clip_gain_row");
  ImGui::BeginGroup();
  row_label("Gain");
  ImGui::SameLine();
  // The precision argument bounds the text, since a string_view need not end in a null character.
  ImGui::TextDisabled("%.*s", static_cast<int>(hint.size()), hint.data());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(explanation.size()), explanation.data());
  ImGui::SameLine();
  // Starts from zero every frame: what a frame reports is that frame's movement alone.
  float offset = 0.0f;
  ImGui::SetNextItemWidth(54.0f);
  const bool moved =
      ImGui::DragFloat("##gain_offset", &offset, 0.1f, -12.0f, 12.0f, "%.2f dB", ImGuiSliderFlags_AlwaysClamp);
  // A movement of exactly zero counts as no change, because its factor would be 1.
  Response drag = last_item_response(false, moved && offset != 0.0f);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(explanation.size()), explanation.data());
  log_last_item("Gain.value", explanation, false);
  ImGui::SameLine();
  const bool reset = icon_button_sized(Icon::Reset, 20.0f, 18.0f, "Reset Gain to 0.00 dB", false).clicked;
  log_last_item("Gain.reset", "Reset Gain to 0.00 dB", false);
  ImGui::EndGroup();
  ImGui::PopID();
  // Reset is tested first and wins over a drag in the same frame. The response that goes with it
  // is still the drag field's.
  if (reset) return std::pair{drag, GainRowAction{GainRowAction::Kind::ResetToUnity, 1.0f}};
  if (moved && offset != 0.0f) {
    // Decibels to an amplitude factor: +6 dB gives about 1.995 and -12 dB about 0.251. Factors of
    // successive frames multiply, so 1 dB and then 2 dB make 3 dB.
    return std::pair{drag, GainRowAction{GainRowAction::Kind::Scale, std::pow(10.0f, offset / 20.0f)}};
  }
  return std::nullopt;
}

}  // namespace quarn::ui
