// The Effects pane: the chains of the first selected video clip and the first
// selected audio clip, each under the add buttons of its categories.
#include "quarn/ui/panes/effects/effects_pane.hpp"

#include <string>
#include <vector>

#include <imgui.h>

#include "panes/widgets/pane_text.hpp"
#include "quarn/core/edit/move.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/effects/effect_chain.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// Picks at most one video clip and one audio clip from the selection and shows each one's add
// buttons above its chain. An added effect goes to the selected clips on matching tracks, whereas
// chain edits go to the shown clip alone, through its id. Drawing uses copies of the clips taken
// at the start of the pass, so an effect added by a button appears in the chain on the next frame.
void add_buttons(core::EditorState& edit, core::EffectCategory category) {
  if (const auto kind = effect_add_row(category)) add_effect_to_clip(edit, *kind);
}

// Clip chains are edited at the clip-local playhead, with keyframe buttons.
void clip_section(Editor& app, const core::Clip& clip, std::initializer_list<core::EffectCategory> categories) {
  for (core::EffectCategory c : categories) add_buttons(app.edit, c);
  effect_chain_ui(app, ChainTarget::clip(clip.id), clip.effects, clip.local_time(app.edit.playhead), true);
}

}  // namespace

void effects_pane_ui(Editor& app) {
  text("Effects", 17.0f);
  const auto& selected = app.edit.selection;
  if (selected.empty()) {
    text("Select a clip to configure effects.");
    return;
  }
  const core::Sequence* seq = app.active_sequence();
  if (seq == nullptr) return;
  const std::vector<std::string> ids(selected.begin(), selected.end());
  // Owns the clips that `video` and `audio` point to, so it must outlive the sections below. Edits
  // made by those sections replace or change the document without touching these copies.
  const std::vector<core::ClipboardEntry> copies = core::copy_clips_by_id(*seq, ids);
  const core::Clip* video = nullptr;
  const core::Clip* audio = nullptr;
  for (const core::ClipboardEntry& e : copies) {
    const bool on_audio = e.track_kind == core::TrackKind::Audio;
    // The first of each sort in the list wins, and later selected clips are not shown. Anything
    // not on an audio track counts as video.
    if (on_audio && audio == nullptr) audio = &e.clip;
    if (!on_audio && video == nullptr) video = &e.clip;
  }
  // Headings are needed only when both chains are on screen; a lone chain is drawn without one.
  if (video != nullptr && audio != nullptr) {
    bold_label("Video");
    clip_section(app, *video, {core::EffectCategory::Motion, core::EffectCategory::Video});
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    ImGui::Separator();
    bold_label("Audio");
    clip_section(app, *audio, {core::EffectCategory::Audio});
  } else if (video != nullptr) {
    clip_section(app, *video, {core::EffectCategory::Motion, core::EffectCategory::Video});
  } else if (audio != nullptr) {
    clip_section(app, *audio, {core::EffectCategory::Audio});
  }
}

}  // namespace quarn::ui
