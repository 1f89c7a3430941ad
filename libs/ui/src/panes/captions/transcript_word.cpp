// One word of the transcript list: a label that seeks on a click and opens the
// correction field on a double click, or that field while the word is corrected.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/panes/captions/captions_pane.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {
namespace {

// The theme's text colour is the strong one; other words are drawn a little dimmer so
// that the word under the playhead stands out.
ImU32 word_colour(const TranscriptWordLook& look) {
  if (look.unsure) return kUnsureWordColour;
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  if (look.strong) return ImGui::GetColorU32(text);
  const ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  constexpr float kDim = 0.3f;
  return ImGui::GetColorU32(ImVec4(text.x + (weak.x - text.x) * kDim, text.y + (weak.y - text.y) * kDim,
                                   text.z + (weak.z - text.z) * kDim, text.w));
}

void correction_field(const CaptionWordEdit& snapshot, std::size_t page, std::size_t index,
                      CaptionFrameOutputs& outputs) {
  const std::string id = fmt::format("caption_word.{}.{}", page, index);
  const std::string label = "##" + id;
  // Asked for every frame: a field that lost the focus without Enter takes it back.
  // Asking again while it has it would select its whole text at each keystroke.
  if (ImGui::GetActiveID() != ImGui::GetID(label.c_str())) ImGui::SetKeyboardFocusHere();
  std::string text = snapshot.text;
  ImGui::SetNextItemWidth(correction_field_width(snapshot.text));
  const bool entered = ImGui::InputText(
      label.c_str(), text.data(), text.capacity() + 1,
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize,
      [](ImGuiInputTextCallbackData* data) {
        auto* s = static_cast<std::string*>(data->UserData);
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
          s->resize(static_cast<std::size_t>(data->BufTextLen));
          data->Buf = s->data();
        }
        return 0;
      },
      &text);
  log_last_item(id, {}, false);
  text.resize(std::char_traits<char>::length(text.c_str()));
  outputs.new_text = std::move(text);
  if (entered) outputs.commit = true;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) outputs.cancel = true;
}

}  // namespace

TranscriptWordLook transcript_word_look(const core::CaptionWord& word, core::Time playhead) {
  TranscriptWordLook look;
  look.unsure = word.confidence < kUnsureBelow;
  look.strong = word.range.start <= playhead && playhead < word.range.start + word.range.duration;
  look.hover = look.unsure ? fmt::format("{:.0f}% confident \u2014 double-click to correct",
                                         static_cast<double>(word.confidence) * 100.0)
                           : std::string("Double-click to correct");
  return look;
}

bool word_under_correction(const std::optional<CaptionWordEdit>& edit, const core::CaptionWord& word) {
  return edit && edit->source_id == word.source_id && edit->at.num == word.source_start.num &&
         edit->at.den == word.source_start.den;
}

float correction_field_width(std::string_view text) {
  const auto n = static_cast<float>(core::scalar_count(text));
  return std::clamp(9.0f * n + 24.0f, 90.0f, 260.0f);
}

void transcript_word_ui(const core::CaptionWord& word, std::size_t page, std::size_t index, core::Time playhead,
                        CaptionFrameOutputs& outputs) {
  if (word_under_correction(outputs.snapshot, word)) {
    correction_field(*outputs.snapshot, page, index, outputs);
    return;
  }
  const TranscriptWordLook look = transcript_word_look(word, playhead);
  const std::string label = fmt::format("{}##caption_word.{}.{}", word.text, page, index);
  const ImVec2 size(ImGui::CalcTextSize(word.text.data(), word.text.data() + word.text.size()).x,
                    ImGui::GetFrameHeight());
  ImGui::PushStyleColor(ImGuiCol_Text, word_colour(look));
  const bool pressed = ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick, size);
  ImGui::PopStyleColor();
  const Response r = last_item_response(pressed, false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", look.hover.c_str());
  log_last_item(word.text, look.hover, false);
  if (r.double_clicked) {
    outputs.begin = CaptionWordEdit{word.source_id, word.source_start, word.text};
  } else if (pressed) {
    outputs.seek = word.range.start;
  }
}

}  // namespace quarn::ui
