// The Titles & Art pane's layout: the add buttons, the list of generated clips and
// the controls of the selected one, written back as one undo step per gesture.
#include "quarn/ui/panes/titles/titles_pane.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "panes/widgets/pane_text.hpp"
#include "quarn/core/document/keyframe_time.hpp"
#include "quarn/core/edit/split.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/widgets/art_rows.hpp"
#include "quarn/ui/panes/widgets/font_picker.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/gesture.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// The reset colour, equal to the one add_title_clip gives a new title.
constexpr core::Rgba8 kWhite{255, 255, 255, 255};

// The first generated clip of the sequence whose id is selected.
const core::Clip* selected_generated(const core::Sequence& seq, const std::set<std::string>& selection) {
  // With several generated clips selected, track order and then clip order decide, not the order
  // of selection. The pointer refers into the sequence, so it must not be kept across an edit.
  for (const core::Track& track : seq.tracks) {
    for (const core::Clip& clip : track.clips) {
      if (clip.is_generated() && selection.contains(clip.id)) return &clip;
    }
  }
  return nullptr;
}

// Lists the generated clips of all tracks. A click replaces the whole selection with that one
// clip.
void clip_list(core::EditorState& edit, const core::Sequence& seq) {
  const core::MediaBin& bin = edit.project().media_bin;
  for (const core::Track& track : seq.tracks) {
    for (const core::Clip& clip : track.clips) {
      if (!clip.is_generated()) continue;
      const bool selected = edit.selection.contains(clip.id);
      const std::string label = platform::to_display_text(generated_clip_label(clip, bin));
      // ImGui derives a row's identity from its label, and two titles may well share the same
      // text; the clip id keeps them apart.
      ImGui::PushID(clip.id.c_str());
      if (ImGui::Selectable(label.c_str(), selected)) edit.selection = {clip.id};
      log_last_item(label, {}, selected);
      ImGui::PopID();
    }
  }
}

// The title's colour: red, green and blue from the button, alpha always opaque.
Response title_colour_row(core::Rgba8& colour) {
  PropertyRow row("Color", ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x + kRowResetWidth,
                  "Reset color to the title default");
  float rgb[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
  const bool changed = ImGui::ColorEdit3("##colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
  // Written on a change alone, so a colour nobody touches is not passed through the float
  // conversion, and a stored alpha below 255 stays until the first edit.
  if (changed) colour = {title_colour_byte(rgb[0]), title_colour_byte(rgb[1]), title_colour_byte(rgb[2]), 255};
  // Has to be read before row.reset(), which may draw a button and so become the last item itself.
  Response r = last_item_response(false, changed);
  log_last_item("Color.colour", {}, false);
  if (row.reset()) {
    colour = kWhite;
    r.changed = true;
  }
  return r;
}

// Collects one response per frame from many rows. Left at its default when no row reported a
// change.
struct ContentEdit {
  // The response of whichever control changed this frame (for the gesture).
  Response response;
};

// Ignores unchanged rows; otherwise each idle row drawn after the active one would wipe out its
// response.
void note(ContentEdit& edit, const Response& r) {
  if (r.changed) edit.response = r;
}
void note(ContentEdit& edit, const SliderRowResponse& r) {
  if (r.changed) edit.response = r.response;
}

void title_controls(FontChoiceList& fonts, core::Title& title, ContentEdit& edit) {
  {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Text");
    ImGui::SameLine();
    note(edit, text_input("##title_text", title.text));
    // The field has no visible label of its own: logged under a name for the driver.
    log_last_item("title_text", {}, false);
  }
  // font_picker returns nothing, so a pick is found by comparing the path before and after. The
  // list has to be built before the picker searches it.
  const std::optional<std::string> font_before = title.font_path;
  font_choice_list(fonts);
  font_picker("title_font", fonts, title.font_path);
  if (title.font_path != font_before) {
    // A pick from the list is a whole gesture by itself.
    edit.response = Response{};
    edit.response.changed = true;
  }
  note(edit, slider_row("size px", title.font_size, 8.0f, 240.0f, 64.0f, 0.0));
  // The outline's range follows the font size, so the size row must come first. At size 8 the
  // limit is 1.68, and reset then gives 1.68, not 2. Shrinking the font leaves a larger stored
  // outline alone until its own row is moved.
  const float m = title_outline_max(title.font_size);
  note(edit, slider_row("outline px", title.outline_px, 0.0f, m, std::min(m, 2.0f), 0.0));
  note(edit, title_colour_row(title.color));
}

// The content rows; changes are compared afterwards, so only the response matters.
void content_controls(FontChoiceList& fonts, const core::Project& project, core::Clip& clip, ContentEdit& edit) {
  // Art rows hand back no response; clip_controls notices their edits by comparing the clips.
  // Stills have no content to edit here, just a name.
  if (auto* title = std::get_if<core::TitleContent>(&clip.content)) {
    title_controls(fonts, title->title, edit);
  } else if (auto* art = std::get_if<core::ArtContent>(&clip.content)) {
    // The art rows show the art's name themselves.
    art_rows(art->art);
  } else if (std::holds_alternative<core::StillContent>(clip.content)) {
    bold_label(platform::to_display_text(generated_clip_label(clip, project.media_bin)));
  }
}

// The id is a reference, so it must not belong to a clip inside the document: erasing that clip
// would leave it dangling. clip_controls passes the id of its own copy.
void delete_clip(core::EditorState& edit, const std::string& id) {
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    for (core::Track& track : seq.tracks) {
      auto& clips = track.clips.mut();
      std::erase_if(clips, [&](const core::Clip& c) { return c.id == id; });
    }
  });
  edit.selection.erase(id);
}

// Turns a length into an end time: a clip starting at 10 s with a length of 3 s is trimmed to end
// at 13 s. The trim may refuse, which is reported in the status line; a missing sequence ends the
// edit without a message.
void apply_duration(core::EditorState& edit, const core::Clip& clip, float seconds, GestureStep step) {
  const core::Time end = clip.timeline_start + core::time_from_secs(static_cast<double>(seconds));
  bool refused = false;
  apply_gesture_edit(edit, step, [&](core::Project& p) {
    core::Sequence* seq = active_sequence_in(edit, p);
    if (seq == nullptr) return;
    const core::MediaBin bin = p.media_bin;
    refused = !core::trim_clip_end(*seq, bin, clip.id, end, false);
  });
  if (refused) edit.status_line = "Clip cannot extend into the next clip";
}

// Draws the rows on a second copy and compares it with the first to learn whether anything
// changed. Content and transform edits replace the whole clip, while the duration goes through a
// trim that can be refused.
void clip_controls(core::EditorState& state, PaneStates& panes, const core::Clip& selected) {
  core::Clip edited = selected;
  ContentEdit edit;
  ImGui::Separator();
  content_controls(panes.font_choices, state.project(), edited, edit);

  // The sliders show the transform as it is at the playhead, in the clip's local time, so an
  // animated clip shows the value sampled there.
  const core::Time t = selected.local_time(state.playhead);
  core::Transform tf = edited.transform.value_at(t);
  bool moved = false;
  // Opacity runs from 0 to 1 and resets to 1; the positions run from -1 to 1 and reset to 0.
  for (auto [label, value, min, step] :
       {std::tuple{"x", &tf.position[0], -1.0f, 0.001}, std::tuple{"y", &tf.position[1], -1.0f, 0.001},
        std::tuple{"opacity", &tf.opacity, 0.0f, 0.01}}) {
    const SliderRowResponse r =
        slider_row(label, *value, min, 1.0f, std::string_view(label) == "opacity" ? 1.0f : 0.0f, step);
    note(edit, r);
    moved = moved || r.changed;
  }
  // Written just when a slider moved, since writing on each frame could add keyframes merely by
  // showing the pane. The whole transform is stored, including the parts that were not touched.
  if (moved) edited.transform.set_at(core::keyframe_time_to_write(edited.transform, t), tf);

  // A clip longer than 30 s shows as 30 but keeps its length until the row is moved or reset.
  float seconds = static_cast<float>(selected.timeline_duration().as_secs_f64());
  const SliderRowResponse duration = slider_row("duration s", seconds, 0.5f, 30.0f, 5.0f, 0.0);

  // Returns before the edits below are applied, as they would be aimed at a clip that has just
  // been removed.
  if (button("Delete clip").clicked) {
    delete_clip(state, selected.id);
    return;
  }

  // The gesture is stepped even when nothing changed; the comparison below decides whether there
  // is something to apply.
  GestureStep step = panes.titles.gesture.step(edit.response);
  if (!(edited == selected)) {
    // A difference with no running gesture behind it, such as a changed art row, is committed as a
    // step of its own.
    if (step != GestureStep::InPlace) step = GestureStep::Commit;
    const std::size_t index = state.active_sequence;
    apply_gesture_edit(state, step,
                       [&](core::Project& p) { replace_clip_by_id(selected.id, edited, index, p.sequences); });
  }
  // Has its own gesture, so that a duration drag and a content drag are tracked apart. It runs
  // after the content edit and trims the stored clip by id, so both can apply in one frame.
  GestureStep duration_step = panes.titles.duration_gesture.step(duration.response);
  if (duration.changed) {
    if (duration_step != GestureStep::InPlace) duration_step = GestureStep::Commit;
    apply_duration(state, edited, seconds, duration_step);
  }
}

}  // namespace

void titles_pane_ui(Editor& app) { titles_pane_ui(app, nullptr); }

// A null dialogs pointer means the desktop's own dialogs.
void titles_pane_ui(Editor& app, platform::FileDialogs* dialogs) {
  text("Titles & Art", 17.0f);
  if (button("Add title").clicked) add_title_clip(app.edit, app.document);
  ImGui::SameLine();
  if (button("Add image\u2026").clicked) {
    // The desktop's dialogs are looked up only when asked for.
    if (dialogs != nullptr) {
      add_image_at_playhead(app.edit, app.media, app.jobs, *dialogs);
    } else {
      // The dialogs object is a temporary that lives until this whole call has returned.
      add_image_at_playhead(app.edit, app.media, app.jobs, *platform::make_subprocess_file_dialogs({}));
    }
  }
  // Fetched after the buttons, because adding a clip may change the document and a pointer taken
  // earlier could be stale.
  const core::Sequence* seq = app.active_sequence();
  if (seq == nullptr) return;
  clip_list(app.edit, *seq);
  // Looked up after the list is drawn, so a row clicked in this frame gets its controls at once.
  const core::Clip* selected = selected_generated(*seq, app.edit.selection);
  if (selected == nullptr) return;
  // The controls edit a copy: the document may change under the pointer.
  const core::Clip copy = *selected;
  clip_controls(app.edit, app.panes, copy);
}

}  // namespace quarn::ui
