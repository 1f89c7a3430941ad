// The Captions pane's layout: captions on and off, the settings area with its Generate
// and Style sections, the transcript list and the bake confirmation. The words write
// frame outputs while the list is drawn; they are applied after its last row.
#include "quarn/ui/panes/captions/captions_pane.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "pane_labels.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/captions/style_editor.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

namespace captions_detail {

void small_weak_label(std::string_view text) {
  ImFont* font = font_at_size(ImGui::GetFont(), kSmallTextSize);
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(kSmallTextSize / font->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  log_last_item(text, {}, false);
}

}  // namespace captions_detail

namespace {

using captions_detail::small_weak_label;

constexpr float kSettingsShare = 0.45f;
constexpr float kMinListHeight = 200.0f;

void header_row(core::EditorState& edit) {
  text("Captions", 15.0f);
  // In a pane too narrow for the row the check box goes below the heading.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Show captions").x;
  const float after_heading = ImGui::GetContentRegionAvail().x - ImGui::GetItemRectSize().x;
  if (after_heading >= box + 2.0f * style.ItemSpacing.x + 1.0f) {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
  }
  const core::Sequence* seq = active_sequence(edit);
  bool shown = seq != nullptr && seq->captions.enabled;
  ImGui::BeginDisabled(seq == nullptr);
  const bool changed = checkbox("Show captions", shown).changed;
  ImGui::EndDisabled();
  if (changed && seq != nullptr) set_captions_shown(edit, shown);
}

// A scroll area at most `share` of the height left, shrinking to its contents: the
// contents' height of the last frame is kept in the window's storage.
void settings_area(Editor& app) {
  const ImGuiID key = ImGui::GetID("caption_settings.height");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float most = kSettingsShare * ImGui::GetContentRegionAvail().y;
  const float last = storage->GetFloat(key, most);
  ImGui::BeginChild("caption_settings", ImVec2(0.0f, std::max(1.0f, std::min(last, most))), false);
  if (ImGui::CollapsingHeader("Generate", ImGuiTreeNodeFlags_DefaultOpen)) transcription_section_ui(app);
  log_last_item("Generate", {}, false);
  const bool style_open = ImGui::CollapsingHeader("Style");
  log_last_item("Style", {}, false);
  if (style_open) caption_style_editor(app.edit, app.captions, app.panes);
  const float contents = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
  ImGui::EndChild();
  storage->SetFloat(key, contents);
}

void transcript_frame(CaptionsPaneState& pane, const CaptionState& captions, core::Time playhead,
                      CaptionFrameOutputs& outputs) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
  ImGui::BeginChild("caption_transcript", ImVec2(0.0f, pane.transcript_list_height), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  // Word buttons a frame high with their text in the middle, like the field.
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
  transcript_rows_ui(pane, captions, playhead, outputs);
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

void bake_controls(core::EditorState& edit, CaptionState& captions, CaptionsPaneState& pane) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (button("Bake to titles\u2026").clicked) pane.bake_confirm_open = true;
  if (!pane.bake_confirm_open) return;
  small_weak_label(
      "Baking makes one title clip per caption. They stop following the audio, so every later cut becomes a "
      "caption to fix by hand.");
  const bool bake = button("Bake").clicked;
  ImGui::SameLine();
  const bool cancel = button("Cancel##bake").clicked;
  if (bake) {
    bake_captions(edit, captions, pane);
  } else if (cancel) {
    pane.bake_confirm_open = false;
  }
}

}  // namespace

void captions_tab_ui(Editor& app) {
  header_row(app.edit);
  ImGui::Separator();
  settings_area(app);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  app.panes.captions.transcript_list_height = std::max(ImGui::GetContentRegionAvail().y - 8.0f, kMinListHeight);
  small_weak_label("Transcript");
  const core::CaptionPageSet& set = app.captions.pages;
  if (!set.unmatched_edits.empty()) small_weak_label(unmatched_corrections_text(set.unmatched_edits.size()));
  if (set.pages.empty()) {
    text("No captions yet. Generate a transcript above.");
    return;
  }
  small_weak_label(
      "Click a word to seek. Double-click to correct it; an empty correction removes it. Amber marks words the "
      "model was unsure of \u2014 a place to check, not necessarily a mistake.");
  CaptionFrameOutputs outputs;
  outputs.snapshot = app.panes.captions.word_edit;
  transcript_frame(app.panes.captions, app.captions, app.edit.playhead, outputs);
  apply_caption_frame_outputs(app, outputs);
  bake_controls(app.edit, app.captions, app.panes.captions);
}

}  // namespace quarn::ui
