// The update dialog's body: whatever the update state is this frame, and the actions
// that fit it. It never opens by itself; the frame loop shows it while asked to.
#include <algorithm>
#include <string>

#include <fmt/core.h>
#include <imgui.h>

#include "quarn/platform/desktop/open_url.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/shared_widgets/dialog_widgets.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "widgets/coloured_text.hpp"

namespace quarn::ui {
namespace {

void strong(std::string_view line, float size) {
  ImFont* bold = font(FontFace::bold, size);
  if (bold) ImGui::PushFont(bold);
  text(line, size);
  if (bold) ImGui::PopFont();
}

// A version as the manifest wrote it, without one leading "v" so none is doubled.
std::string_view without_v(std::string_view version) {
  if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
  return version;
}

// The notes wrapped in a bordered box. A 1.86 child cannot fit its height to its
// content, so the wrapped text is measured first and the box is made that high.
void notes_box(const std::string& notes) {
  const float width = std::max(kUpdateDialogMinWidth, ImGui::GetContentRegionAvail().x);
  const float wrap = width - 2.0f * kNotesPaddingX;
  const float text_height = notes.empty() ? 0.0f : ImGui::CalcTextSize(notes.c_str(), nullptr, false, wrap).y;
  const float inner = std::min(kNotesMaxHeight, text_height);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kNotesFill);
  ImGui::PushStyleColor(ImGuiCol_Border, kNotesBorder);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kNotesPaddingX, kNotesPaddingY));
  ImGui::BeginChild("##release-notes", ImVec2(width, inner + 2.0f * kNotesPaddingY), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (!notes.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(notes.c_str(), notes.c_str() + notes.size());
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

bool one_button(std::string_view label) {
  ImGui::Dummy(ImVec2(0, 14));
  return dialog_button(label).show().clicked;
}

// Left to right; which of the two was clicked, if either.
int two_buttons(std::string_view first, std::string_view second) {
  ImGui::Dummy(ImVec2(0, 14));
  int clicked = 0;
  if (dialog_button(first).show().clicked) clicked = 1;
  ImGui::SameLine();
  if (dialog_button(second).show().clicked) clicked = 2;
  return clicked;
}

bool available_body(core::EditorState& edit, const UpdateInfo& release) {
  ImGui::PushStyleColor(ImGuiCol_Text, kUpdateHeadingColour);
  strong(fmt::format("Quarn v{} is available!", without_v(release.version)), 16.0f);
  ImGui::PopStyleColor();
  coloured_text(fmt::format("Current version: v{}", kAppVersion), kUpdateCurrentVersionColour, 11.0f);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 8));
  ImFont* bold = font(FontFace::bold, ImGui::GetFontSize());
  if (bold) ImGui::PushFont(bold);
  text("Release Notes:");
  if (bold) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  notes_box(release.notes);
  switch (two_buttons("Open Download Page", "Later")) {
    case 1:
      if (auto opened = platform::open_url(release.url); !opened) edit.status_line = opened.error().message();
      return true;
    case 2: return true;
    default: return false;
  }
}

}  // namespace

bool update_dialog_ui(std::string_view title, core::EditorState& edit, JobState& jobs) {
  dialog_header(title);
  ImGui::Dummy(ImVec2(kUpdateDialogMinWidth, 0));
  UpdateCheck& update = jobs.update;
  switch (update.state) {
    case UpdateState::Idle:
    case UpdateState::Checking: text("Checking for updates\u2026"); return one_button("Cancel");
    case UpdateState::UpToDate:
      text(fmt::format("Quarn is up to date (v{}).", kAppVersion));
      return one_button("Close");
    case UpdateState::Available: {
      if (!update.release) return false;
      const UpdateInfo release = *update.release;
      return available_body(edit, release);
    }
    case UpdateState::Failed:
      coloured_text(fmt::format("Update check failed: {}", update.message), kUpdateFailureColour);
      switch (two_buttons("Retry", "Dismiss")) {
        case 1: start_update_check(update); return false;
        case 2: return true;
        default: return false;
      }
  }
  return false;
}

}  // namespace quarn::ui
