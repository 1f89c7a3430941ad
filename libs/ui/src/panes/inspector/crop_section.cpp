// The Crop section: keyframe buttons, the four edges in source pixels, the centred
// aspect presets, and Fit and Fill.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include <imgui.h>

#include "inspector_sections.hpp"
#include "panes/widgets/pane_text.hpp"
#include "panes/widgets/row_space.hpp"
#include "quarn/core/edit/commands.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/editor_command.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// The size in pixels that crop_row uses to turn crop fractions into edge distances and back, with
// the aspect that aspect_presets crops from. source_size fills it from the primary clip.
struct SourceSize {
  float w = 1, h = 1;
  float aspect = 1.7777778f;  // what the presets assume when the size is not known
};

// Media clips: the probed picture, else the sequence's frame; overlays: the frame
// share they are fitted into.
SourceSize source_size(const core::EditorState& edit, const MediaState& media, const InspectorSelection& sel,
                       render::TextRenderer* text) {
  const core::Clip& clip = sel.primary();
  SourceSize s{float(sel.width), float(sel.height)};
  // A media clip returns from this branch either way. When its picture has not been probed, it
  // keeps the sequence's frame size and the default aspect.
  if (const core::MediaContent* m = clip.media()) {
    if (const auto it = media.picture_sizes.find(m->source_id); it != media.picture_sizes.end()) {
      s.w = float(it->second.first);
      s.h = float(it->second.second);
      s.aspect = s.w / s.h;
    }
    return s;
  }
  const render::FrameRect f = render::clip_canvas_rect(canvas_scene(edit, media, text), clip);
  s.w = float(sel.width) * f.w;
  s.h = float(sel.height) * f.h;
  return s;
}

// Keeps a crop side from reaching zero or going negative when opposite edges meet or cross; NaN
// also gives 0.01. Left and right at 1200 each on a 1920 wide source leave 1 - 0.625 - 0.625 =
// -0.25, which becomes 0.01.
float at_least_hundredth(float v) { return std::isnan(v) ? 0.01f : std::fmax(v, 0.01f); }

// Shows the primary clip's crop at the local playhead as four distances from the source's edges,
// then writes an edit back as one rectangle in fractions for the selected clips. At most one
// command runs per call, and a reset goes before any field change.
void crop_row(core::EditorState& edit, InspectorPaneState& pane, const InspectorSelection& sel, const SourceSize& src) {
  const core::Rect c = sel.primary().crop.value_at(sel.t);
  ImGui::PushID("Crop");
  row_label("Crop");
  const float s = item_spacing();
  // Label, four fields and the reset button leave five gaps. All five are taken off first, then
  // the three between the fields are given back, because split_width takes a span that includes
  // its own gaps.
  const auto widths =
      split_width(std::max(width_left() - kRowLabelWidth - kRowResetWidth - 5 * s, 0.0f) + 3 * s, 4, s, kMinDragColumn);
  // The order is left, right, top, bottom. A crop with x 0.25 and width 0.5 on a 1920 wide source
  // shows L 480 and R (1 - 0.25 - 0.5) * 1920 = 480.
  std::array<float, 4> v = {c.x * src.w, (1 - c.x - c.width) * src.w, c.y * src.h, (1 - c.y - c.height) * src.h};
  // One pixel short of the full side, so a single edge cannot crop the whole picture away.
  const float max_x = std::max(src.w - 1, 0.0f), max_y = std::max(src.h - 1, 0.0f);
  constexpr std::array<std::string_view, 4> kPrefix = {"L ", "R ", "T ", "B "};
  constexpr std::array<std::string_view, 4> kName = {"Crop.left", "Crop.right", "Crop.top", "Crop.bottom"};
  std::array<Response, 4> r;
  std::array<GestureStep, 4> steps{};
  for (std::size_t i = 0; i < 4; ++i) {
    ImGui::SameLine();
    r[i] = prefixed_drag_value(widths[i], kPrefix[i], v[i], 1.0f, 0.0f, i < 2 ? max_x : max_y, "");
    log_last_item(kName[i], {}, false);
    // Every field reports to the shared gesture state each frame, changed or not. The step is kept
    // by field, because only the chosen one decides how the edit is written.
    steps[i] = pane.gesture.step(r[i]);
  }
  ImGui::SameLine();
  const bool reset = icon_button("Show the whole frame again");
  ImGui::PopID();
  if (reset) {
    run_editor_command(edit, [](core::EditorState& st) { core::reset_selected_clips_crop(st); });
    return;
  }
  // Four means no field changed. The first changed field is taken, unless a later changed one is
  // also active, which then replaces it.
  std::size_t chosen = 4;
  for (std::size_t i = 0; i < 4; ++i) {
    if (r[i].changed && (chosen == 4 || r[i].active)) chosen = i;
  }
  if (chosen == 4) return;
  // The rectangle is rebuilt from all four values. With L dragged to 600 and R at 480 on a 1920
  // wide source, x is 0.3125 and the width is 1 - 0.3125 - 0.25 = 0.4375, so the right edge stays
  // put.
  const float x = v[0] / src.w, y = v[2] / src.h;
  const core::Rect rect{x, y, at_least_hundredth(1 - x - v[1] / src.w), at_least_hundredth(1 - y - v[3] / src.h)};
  const bool continuing = steps[chosen] == GestureStep::InPlace;
  run_editor_command(edit, [&](core::EditorState& st) { core::drag_selected_clips_crop(st, continuing, rect); });
}

void aspect_presets(core::EditorState& edit, const SourceSize& src) {
  struct Preset {
    const char* label;
    float aspect;
  };
  constexpr std::array<Preset, 3> kPresets = {{{"16:9", 16.0f / 9.0f}, {"9:16", 0.5625f}, {"1:1", 1.0f}}};
  const auto widths = split_width(width_left(), kPresets.size(), item_spacing(), 24.0f);
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (button(kPresets[i].label, ImVec2(widths[i], 20.0f), "Center-crop this clip to that shape").clicked) {
      // The crop is worked out once from the primary clip's aspect, and that same rectangle, in
      // fractions of the source, goes to the command for the selected clips.
      const render::FrameRect f = render::centre_crop(src.aspect, kPresets[i].aspect);
      run_editor_command(edit, [&](core::EditorState& st) { core::set_selected_clips_crop(st, {f.x, f.y, f.w, f.h}); });
    }
  }
}

// Fit and Fill place each clip by its probed picture and where it is fitted into the
// frame, which the document's commands ask of the application.
template <class Command>
void placement_command(core::EditorState& edit, MediaState& media, render::TextRenderer* text, Command&& command) {
  // The document has its own size type, so the probed pairs are converted into a map that the
  // command's state can take over.
  std::unordered_map<std::string, core::PictureSize> sizes;
  for (const auto& [id, size] : media.picture_sizes) sizes[id] = {size.first, size.second};
  run_editor_command(edit, [&](core::EditorState& st) {
    st.source_sizes = std::move(sizes);
    // The scene holds pointers into the state being edited, and the hook below captures it by
    // reference. Both are valid only inside this lambda, so the hook must be gone before it
    // returns.
    const render::CanvasScene scene{&st.sequence(), &st.project().media_bin, &media.picture_sizes, text};
    st.hooks.clip_canvas_rect = [&scene](const core::Clip& clip) {
      const render::FrameRect f = render::clip_canvas_rect(scene, clip);
      return core::Rect{f.x, f.y, f.w, f.h};
    };
    command(st);
    // The scene and its sizes are this call's; later commands place by 16:9 again.
    st.hooks.clip_canvas_rect = nullptr;
    st.source_sizes.clear();
  });
}

// Both buttons go through placement_command, since fitting and filling depend on probed sizes and
// canvas rectangles that the state carries only during that call.
void fit_buttons(core::EditorState& edit, MediaState& media, render::TextRenderer* text) {
  const auto widths = split_width(width_left(), 2, item_spacing(), 40.0f);
  if (button("Fit to sequence", ImVec2(widths[0], 20.0f),
             "Center-crop to the sequence's aspect and scale it to fill the frame")
          .clicked) {
    placement_command(edit, media, text, [](core::EditorState& st) { core::fit_selected_clips_to_sequence(st); });
  }
  ImGui::SameLine();
  if (button("Fill frame", ImVec2(widths[1], 20.0f), "Scale and position the cropped picture to cover the whole canvas")
          .clicked) {
    placement_command(edit, media, text, [](core::EditorState& st) { core::fill_frame_with_selected_clips(st); });
  }
}

}  // namespace

// Draws its parts from top to bottom, each able to write to the document. The source size is
// measured once, after the keyframe buttons, and serves both the edge fields and the presets.
void crop_section(Editor& app, render::TextRenderer* text) {
  std::optional<InspectorSelection> sel = read_selection(app.edit, app.panes.inspector.selection);
  if (!sel) return;
  pane_heading("Crop");
  ImGui::SameLine();
  const KeyframeNavState state = keyframe_nav_state(app.edit.playhead, sel->primary(), KeyframeProperty::Crop);
  handle_keyframe_buttons(app, KeyframeProperty::Crop,
                          keyframe_nav_buttons(state.keyframed, state.at_keyframe, "the crop"), state);
  // The keyframe buttons may have changed the clip, so the selection is read again before the crop
  // values are shown. Otherwise the row could show, and write back, the crop from before the
  // click.
  if (!(sel = read_selection(app.edit, app.panes.inspector.selection))) return;
  const SourceSize src = source_size(app.edit, app.media, *sel, text);
  crop_row(app.edit, app.panes.inspector, *sel, src);
  ImGui::Dummy(ImVec2(0, 4));
  aspect_presets(app.edit, src);
  ImGui::Dummy(ImVec2(0, 2));
  fit_buttons(app.edit, app.media, text);
}

}  // namespace quarn::ui
