// The Sequence section: frame size, size presets, frame rate, loudness target and
// normalisation of the active sequence, committed when they differ from the document.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "panes/widgets/row_space.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/export/export_pane.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/panes/widgets/wrapping.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "sections.hpp"

namespace quarn::ui {
namespace {

// Copies the active sequence's settings, lets each row change the copy, and writes the copy back
// if it differs from the stored target. Presets, resets and combos simply assign to the copy, and
// the comparison at the end is what notices them. The size and loudness drags also return
// responses, which the gesture tracker needs to join a whole drag into one undo step.
constexpr float kTruePeakCeiling = -1.0f;

// One drag value of the Size row on a real copy of the stored whole number.
Response size_drag(float width, std::string_view prefix, std::uint32_t& value) {
  float shown = static_cast<float>(value);
  Response r = prefixed_drag_value(width, prefix, shown, 1.0f, static_cast<float>(kMinSequenceSide),
                                   static_cast<float>(kMaxSequenceSide), " px", 0);
  // The drag moves in fractions while the stored size is whole. From 1280, a move to 1280.4 rounds
  // back to 1280 and is reported as no change, so it cannot start a gesture with nothing to
  // commit.
  if (r.changed) {
    const std::uint32_t stored = size_from_drag(shown);
    r.changed = stored != value;
    value = stored;
  }
  return r;
}

}  // namespace

SequenceSettings SequenceSettings::of(const core::RenderTarget& target) {
  return {target.resolution.width, target.resolution.height, target.fps, target.loudness_lufs,
          target.normalize_loudness};
}

// Frame rates are compared by their parts, so 60/1 and 120/2 count as different. Loudness has a
// tolerance, so float noise from the slider is not taken for an edit.
bool sequence_settings_differ(const SequenceSettings& edited, const core::RenderTarget& stored) noexcept {
  return edited.width != stored.resolution.width || edited.height != stored.resolution.height ||
         edited.fps.num != stored.fps.num || edited.fps.den != stored.fps.den ||
         std::fabs(edited.loudness_lufs - stored.loudness_lufs) > 0.0001f ||
         edited.normalize_loudness != stored.normalize_loudness;
}

void apply_sequence_settings(core::RenderTarget& target, const SequenceSettings& edited) noexcept {
  // Sides are raised to the minimum on the way into the document, whatever the row produced. No
  // upper limit is applied here.
  target.resolution.width = std::max(edited.width, kMinSequenceSide);
  target.resolution.height = std::max(edited.height, kMinSequenceSide);
  target.fps = edited.fps;
  target.loudness_lufs = edited.loudness_lufs;
  target.normalize_loudness = edited.normalize_loudness;
}

std::uint32_t size_from_drag(double value) noexcept {
  // Written as a negation so that NaN, which fails every comparison, gives 0 along with zero and
  // negative values.
  if (!(value > 0.0)) return 0;
  const double r = std::round(value);
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  // Converting a double outside the target's range is undefined, so large values stop at the
  // maximum. 1279.5 rounds to 1280.
  return r >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

std::string frame_rate_text(core::FrameRate fps) {
  // A zero denominator shows as 0.000; 30000/1001 shows as "29.970 fps".
  const double rate = fps.den == 0 ? 0.0 : static_cast<double>(fps.num) / static_cast<double>(fps.den);
  return fmt::format("{:.3f} fps", rate);
}

SizeRowResponse sequence_size_row(std::uint32_t& width, std::uint32_t& height) {
  const float s = item_spacing();
  // Each value is as wide as the largest size it can show.
  const float value =
      text_width(fmt::format("W {} px", kMaxSequenceSide)) + 2.0f * ImGui::GetStyle().FramePadding.x + 4.0f;
  PropertyRow row("Size", 2.0f * value + 2.0f * s + kRowResetWidth, "Reset resolution to 1920x1080");
  // Both values share a line only if each keeps its full width: at 80 each with a spacing of 8,
  // the row needs 168. Below that they stack, each using the whole row.
  const bool one_line = row.width >= 2.0f * value + s;
  const auto widths = one_line ? split_width(row.width, 2, s, 32.0f) : std::vector<float>{row.width, row.width};
  SizeRowResponse out;
  out.width = size_drag(widths[0], "W ", width);
  if (one_line) ImGui::SameLine();
  out.height = size_drag(widths[1], "H ", height);
  // Handled after the drags, so a reset wins over a drag value from the same frame. It is absent
  // from the returned responses.
  if (row.reset()) {
    width = 1920;
    height = 1080;
  }
  return out;
}

void resolution_presets_row(std::uint32_t& width, std::uint32_t& height) {
  // The widest label sets the smallest button width, so the number of columns suits all of the
  // presets.
  float need = 0.0f;
  for (const ResolutionPreset& p : RESOLUTION_PRESETS)
    need = std::max(need, text_width(p.label) + 2.0f * ImGui::GetStyle().FramePadding.x);
  const float available = ImGui::GetContentRegionAvail().x;
  // Runs on across lines while `c` restarts on each: if the first line holds three buttons, the
  // second starts at preset 3.
  std::size_t i = 0;
  for (const std::size_t count : columns_per_line(available, RESOLUTION_PRESETS.size(), need, item_spacing())) {
    const auto widths = split_width(available, count, item_spacing(), 24.0f);
    for (std::size_t c = 0; c < count; ++c, ++i) {
      const ResolutionPreset& p = RESOLUTION_PRESETS[i];
      if (c > 0) ImGui::SameLine();
      if (button(p.label, ImVec2(widths[c], 20.0f), fmt::format("{} x {}", p.width, p.height)).clicked) {
        width = p.width;
        height = p.height;
      }
    }
  }
}

void frame_rate_row(core::FrameRate& fps) {
  const std::string closed = frame_rate_text(fps);
  // The row is sized from the closed combo's text, so the current rate decides whether the label
  // fits beside it.
  PropertyRow row("Rate", combo_width_for(closed) + item_spacing() + kRowResetWidth,
                  fmt::format("Reset frame rate to {:.3f} fps", 60.0));
  const bool open = begin_wrapping_combo("seq_fps", closed, std::max(row.width, row.columns.stacked ? 0.0f : 60.0f));
  if (open) {
    for (const FrameRatePreset& p : FRAME_RATE_PRESETS) {
      const bool selected = p.num == fps.num && p.den == fps.den;
      const std::string label(p.label);
      // Picking the rate already in use assigns nothing. A stored rate that matches no preset
      // simply leaves all entries unselected.
      if (ImGui::Selectable(label.c_str(), selected) && !selected) fps = core::FrameRate{p.num, p.den};
      log_last_item(p.label, {}, selected);
    }
    // ImGui requires this call only when the combo was opened.
    ImGui::EndCombo();
  }
  if (row.reset()) fps = core::FrameRate{60, 1};
}

void normalize_on_export_row(bool& flag) {
  const std::string_view label = "Normalize on export";
  const float row = std::floor(ImGui::GetContentRegionAvail().x);
  const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(label);
  // In the widgets' column beside the labels when it fits there, else from the left.
  const RowColumns columns = row_columns(row, 0.0f, box, item_spacing());
  float left = 0.0f;
  if (!columns.stacked && columns.label > 0.0f) {
    // An empty item as wide as the label column pushes the checkbox into line with the widgets
    // above.
    ImGui::Dummy(ImVec2(columns.label, kPaneRowHeight));
    ImGui::SameLine();
    left = columns.label + item_spacing();
  }
  const std::string hover = fmt::format(
      "Measures the finished mix and brings it to the target in one gain, holding true peak under {} dBTP. Off "
      "writes the mix exactly as it is auditioned, which is what an intermediate handed to another tool wants.",
      kTruePeakCeiling);
  wrapping_checkbox(label, flag, row - left, hover);
}

void commit_pane_edit(core::EditorState& state, GestureStep step, const std::function<void(core::Project&)>& edit) {
  // None means there is nothing to write, so callers with a real change must pass Commit or
  // InPlace.
  if (step == GestureStep::None) return;
  apply_gesture_edit(state, step, edit);
}

void sequence_section(core::EditorState& edit, ExportPaneState& pane) {
  const core::Sequence* active = active_sequence(edit);
  if (active == nullptr) return;
  // Copied because committing can replace the document that `active` points into.
  const core::RenderTarget stored = active->target;
  SequenceSettings edited = SequenceSettings::of(stored);

  const SizeRowResponse size = sequence_size_row(edited.width, edited.height);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  resolution_presets_row(edited.width, edited.height);
  frame_rate_row(edited.fps);
  SliderRowResponse loudness = slider_row("Loudness", edited.loudness_lufs, -30.0f, -6.0f, -14.0f, 0.0);
  // A move below the commit threshold must not open a gesture that has no undo step.
  if (std::fabs(edited.loudness_lufs - stored.loudness_lufs) <= 0.0001f) loudness.response.changed = false;
  normalize_on_export_row(edited.normalize_loudness);

  // A drag is one undo step: the tracker sees every dragged item each frame.
  GestureStep step = GestureStep::None;
  // No early exit: a skipped response would leave the tracker unaware of that item's state. If
  // several report a step, the last one counts.
  for (const Response& r : {size.width, size.height, loudness.response}) {
    if (const GestureStep s = pane.gesture.step(r); s != GestureStep::None) step = s;
  }
  // Comes after the tracker has run, so the end of a drag is noticed even in a frame that changes
  // no value.
  if (!sequence_settings_differ(edited, stored)) return;
  // Presets, resets, the rate combo and the checkbox give the tracker no step, so their changes
  // are committed singly.
  if (step != GestureStep::InPlace) step = GestureStep::Commit;
  commit_pane_edit(edit, step, [&](core::Project& p) {
    // The sequence is looked up again in the project being written, since `active` belongs to the
    // document as it was when the pass began.
    if (core::Sequence* seq = active_sequence_in(edit, p)) apply_sequence_settings(seq->target, edited);
  });
}

}  // namespace quarn::ui
