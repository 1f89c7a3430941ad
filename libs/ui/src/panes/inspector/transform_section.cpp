// The Transform section: keyframe buttons, Position, Scale with the aspect lock the
// Preview shares, Rotation, Opacity and the alignment grid. Values are the primary
// clip's at its local playhead; the drag setters write each selected clip at its own.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "inspector_sections.hpp"
#include "panes/widgets/pane_text.hpp"
#include "panes/widgets/row_space.hpp"
#include "quarn/core/edit/commands.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/editor_command.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/inspector/inspector_pane.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/shared_widgets/align_grid.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

// One drag value of a row, logged under "{row}.{part}" for tests and scripts.
Response drag_value(float width, std::string_view prefix, float& value, float speed, float min, float max,
                    std::string_view suffix, std::string_view name) {
  const Response r = prefixed_drag_value(width, prefix, value, speed, min, max, suffix);
  // The log call comes straight after the widget because it refers to the last item drawn.
  log_last_item(name, {}, false);
  return r;
}

// Wraps a drag write as one editor command and tells it whether it continues a gesture. Only an
// InPlace step passes continuing as true; every other step, None included, passes false.
template <class Command>
void drag_command(core::EditorState& edit, GestureStep step, Command&& command) {
  const bool continuing = step == GestureStep::InPlace;
  run_editor_command(edit, [&](core::EditorState& st) { command(st, continuing); });
}

// The state is read from the primary clip and passed on with the pressed action, so the handler
// acts on exactly what the buttons showed this frame.
void header(Editor& app, const InspectorSelection& sel) {
  pane_heading("Transform");
  ImGui::SameLine();
  const KeyframeNavState state = keyframe_nav_state(app.edit.playhead, sel.primary(), KeyframeProperty::Transform);
  const KeyframeNavAction action = keyframe_nav_buttons(state.keyframed, state.at_keyframe, "the transform");
  handle_keyframe_buttons(app, KeyframeProperty::Transform, action, state);
}

// Draws X and Y in pixels, then writes at most one command: a reset, or the new position when
// either field changed. The command runs after the ID scope is closed.
void position_row(core::EditorState& edit, InspectorPaneState& pane, const InspectorSelection& sel,
                  const core::Transform& tr) {
  ImGui::PushID("Position");
  row_label("Position");
  const float s = item_spacing();
  // The row has three gaps: label to X, X to Y, and Y to the reset button. Taking off 3 * s leaves
  // the two columns alone, and adding one s back gives the columns plus the gap between them. The
  // clamp keeps a narrow pane from producing a negative width.
  const auto widths =
      split_width(std::max(width_left() - kRowLabelWidth - kRowResetWidth - 3 * s, 0.0f) + s, 2, s, kMinDragColumn);
  // Positions are stored as fractions of sel.w and sel.h and edited in pixels. With sel.w at 1920,
  // a stored 0.25 shows as 480 px, and the division further down turns 480 back into 0.25. The
  // field limits of four widths or heights therefore mean -4 to 4 in stored units.
  float x = tr.position[0] * sel.w, y = tr.position[1] * sel.h;
  ImGui::SameLine();
  const Response rx = drag_value(widths[0], "X ", x, 1.0f, -4 * sel.w, 4 * sel.w, " px", "Position.x");
  ImGui::SameLine();
  const Response ry = drag_value(widths[1], "Y ", y, 1.0f, -4 * sel.h, 4 * sel.h, " px", "Position.y");
  // Both fields report to the pane's gesture tracker on each frame the row is drawn, whether or
  // not their value changed.
  const GestureStep sx = pane.gesture.step(rx), sy = pane.gesture.step(ry);
  ImGui::SameLine();
  const bool reset = icon_button("Center the clip again");
  ImGui::PopID();
  // Reset wins over a drag reported in the same frame, so one pass never issues both commands.
  if (reset) {
    run_editor_command(edit, [](core::EditorState& st) { core::reset_selected_clips_position(st); });
  } else if (rx.changed || ry.changed) {
    // Both axes are sent even when one moved; the other carries the value read from the primary
    // clip.
    const std::array<float, 2> position{x / sel.w, y / sel.h};
    // The step comes from X while X is held and from Y otherwise.
    drag_command(edit, rx.active ? sx : sy, [&](core::EditorState& st, bool continuing) {
      core::drag_selected_clips_position(st, continuing, position);
    });
  }
}

// Draws one field when the aspect lock is on and two when it is off, then the lock and the reset.
// Scale is stored as a factor and edited as a percentage, so 1.5 shows as 150.
void scale_row(core::EditorState& edit, ViewState& view, InspectorPaneState& pane, const core::Transform& tr) {
  ImGui::PushID("Scale");
  row_label("Scale");
  const float s = item_spacing();
  // Taken once at the top, so a click on the lock further down changes the row from the next
  // frame. The fields drawn now and the arithmetic below then agree on the same mode.
  const bool locked = view.linked_scale;
  float x = tr.scale[0] * 100.0f, y = tr.scale[1] * 100.0f;
  Response rx, ry;
  ImGui::SameLine();
  if (locked) {
    // One field leaves three gaps in the row: label to field, field to lock, and lock to reset.
    // The unlocked layout has a fourth between X and Y, hence 4 * s there, with one s added back
    // for split_width as in the position row.
    const float width = std::max(std::max(width_left() - kRowLabelWidth - 46.0f - 3 * s, 0.0f), kMinDragColumn);
    rx = drag_value(width, "", x, 0.25f, 5.0f, 500.0f, " %", "Scale.x");
  } else {
    const auto widths =
        split_width(std::max(width_left() - kRowLabelWidth - 46.0f - 4 * s, 0.0f) + s, 2, s, kMinDragColumn);
    rx = drag_value(widths[0], "X ", x, 0.25f, 5.0f, 500.0f, " %", "Scale.x");
    ImGui::SameLine();
    ry = drag_value(widths[1], "Y ", y, 0.25f, 5.0f, 500.0f, " %", "Scale.y");
  }
  const GestureStep sx = pane.gesture.step(rx);
  // With the lock on no Y field was drawn, so the tracker is not given the blank response.
  const GestureStep sy = locked ? GestureStep::None : pane.gesture.step(ry);
  ImGui::SameLine();
  // The lock is view state: toggling it issues no editor command and leaves the clip's scale as it
  // is.
  if (icon_button_sized(Icon::Link, 26.0f, 20.0f, "Lock aspect ratio (keep width-to-height ratio)", locked).clicked) {
    view.linked_scale = !locked;
  }
  log_last_item("Scale.lock", "Lock aspect ratio (keep width-to-height ratio)", locked);
  ImGui::SameLine();
  const bool reset = icon_button("Back to 100%");
  ImGui::PopID();
  // Leaves before the gesture start is touched, so a reset neither records a new scale_from nor
  // runs a drag command.
  if (reset) {
    run_editor_command(edit, [](core::EditorState& st) { core::reset_selected_clips_scale(st); });
    return;
  }
  if (!rx.changed && !ry.changed) return;
  // Y's step counts only when Y exists and is held. This choice also decides whether scale_from is
  // refreshed, so it must come before the scale is worked out.
  const GestureStep step = (!locked && ry.active) ? sy : sx;
  // A gesture's later frames scale from where it began (the live scale has moved).
  if (step != GestureStep::InPlace) pane.scale_from = tr.scale;
  // Locked, the new scale is derived from the gesture's starting scale and the percentage in the
  // single field; x goes in undivided. Unlocked, each axis is simply divided by 100, so 150 and 80
  // become 1.5 and 0.8.
  const std::array<float, 2> scale =
      locked ? locked_scale(pane.scale_from, x) : std::array<float, 2>{x / 100.0f, y / 100.0f};
  drag_command(edit, step,
               [&](core::EditorState& st, bool continuing) { core::drag_selected_clips_scale(st, continuing, scale); });
}

// Rotation and Opacity: one value and its reset.
template <class Reset, class Change>
void single_row(InspectorPaneState& pane, std::string_view label, float value, float min, float max,
                std::string_view suffix, std::string_view reset_hover, Reset&& on_reset, Change&& on_change) {
  // The begin and end pointers are passed because a string_view need not end in a null character.
  ImGui::PushID(label.data(), label.data() + label.size());
  row_label(label);
  const float width =
      std::max(std::max(width_left() - kRowLabelWidth - kRowResetWidth - 2 * item_spacing(), 0.0f), kMinDragColumn);
  ImGui::SameLine();
  // value is this function's own copy. The widget edits it in place, and the edited number reaches
  // the document only through on_change below.
  const Response r = drag_value(width, "", value, 0.5f, min, max, suffix, std::string(label) + ".value");
  const GestureStep step = pane.gesture.step(r);
  ImGui::SameLine();
  const bool reset = icon_button(reset_hover);
  ImGui::PopID();
  // The reset callback takes precedence; the change callback runs only when the value moved and
  // reset was not pressed.
  if (reset) {
    on_reset(r);
  } else if (r.changed) {
    on_change(value, step);
  }
}

// Collects the primary clip's rectangle on the canvas with its scale and crop at the local time,
// then hands them to the grid as one set of inputs.
void align_row(core::EditorState& edit, MediaState& media, const InspectorSelection& sel, render::TextRenderer* text,
               const core::Transform& tr) {
  row_label("Align");
  ImGui::SameLine();
  const render::FrameRect f = render::clip_canvas_rect(canvas_scene(edit, media, text), sel.primary());
  const AlignInputs in{{f.x, f.y, f.w, f.h}, tr.scale, sel.primary().crop.value_at(sel.t)};
  ImGui::BeginGroup();
  // The grid is drawn inside the command callback, so a press can write straight to the state the
  // callback receives. The inputs were measured beforehand and do not follow that write.
  run_editor_command(edit, [&](core::EditorState& st) { align_grid(st, in); });
  ImGui::EndGroup();
}

}  // namespace

// Draws the rows from top to bottom and stops at the first read that finds no selection, so a row
// never works on a missing clip.
void transform_section(Editor& app, render::TextRenderer* text) {
  std::optional<InspectorSelection> sel = read_selection(app.edit, app.panes.inspector.selection);
  if (!sel) return;
  header(app, *sel);
  // Each row reads again: a row above may have written this frame.
  if (!(sel = read_selection(app.edit, app.panes.inspector.selection))) return;
  position_row(app.edit, app.panes.inspector, *sel, sel->primary().transform.value_at(sel->t));
  if (!(sel = read_selection(app.edit, app.panes.inspector.selection))) return;
  scale_row(app.edit, app.view, app.panes.inspector, sel->primary().transform.value_at(sel->t));
  if (!(sel = read_selection(app.edit, app.panes.inspector.selection))) return;
  // Rotation and Opacity share this one read; the selection is read again only before the
  // alignment grid.
  const core::Transform tr = sel->primary().transform.value_at(sel->t);
  // The callbacks capture locals by reference, which holds because single_row calls them before it
  // returns.
  single_row(
      app.panes.inspector, "Rotation", tr.rotation, -360.0f, 360.0f, "\u00b0", "Back to upright",
      [&](const Response&) {
        run_editor_command(app.edit, [](core::EditorState& st) { core::set_selected_clips_rotation(st, 0.0f); });
        app.edit.status_line = "Rotation reset";
      },
      [&](float v, GestureStep step) {
        drag_command(app.edit, step, [&](core::EditorState& st, bool continuing) {
          core::drag_selected_clips_rotation(st, continuing, v);
        });
      });
  // Opacity is stored from 0 to 1 and shown as a percentage: 40 in the field is written as 0.4.
  single_row(
      app.panes.inspector, "Opacity", tr.opacity * 100.0f, 0.0f, 100.0f, " %", "Back to fully opaque",
      [&](const Response&) {
        // Reset reuses the drag setter with continuing set to false, so it is not passed off as a
        // later frame of a drag.
        run_editor_command(app.edit, [](core::EditorState& st) { core::drag_selected_clips_opacity(st, false, 1.0f); });
      },
      [&](float v, GestureStep step) {
        drag_command(app.edit, step, [&](core::EditorState& st, bool continuing) {
          core::drag_selected_clips_opacity(st, continuing, v / 100.0f);
        });
      });
  ImGui::Dummy(ImVec2(0, 4));
  if (!(sel = read_selection(app.edit, app.panes.inspector.selection))) return;
  align_row(app.edit, app.media, *sel, text, sel->primary().transform.value_at(sel->t));
}

}  // namespace quarn::ui
