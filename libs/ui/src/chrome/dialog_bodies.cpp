// What the confirmation dialogs say and do, and the frames of Settings and the Hub.
#include <algorithm>
#include <array>
#include <optional>

#include <fmt/core.h>
#include <imgui.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/chrome/hub.hpp"
#include "quarn/ui/logo/logo_texture.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/settings_ui/settings_window.hpp"
#include "quarn/ui/shared_widgets/dialog_widgets.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "shell/window_command.hpp"

namespace quarn::ui {
namespace {

void message(std::string_view text) {
  // A wrap position of 0 wraps at the right edge of the window's content. The end pointer is
  // passed along because a string_view need not end in a null character.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

// Left to right, each button's click reported by its index.
template <std::size_t N>
std::optional<std::size_t> button_row(const std::array<std::string_view, N>& labels) {
  // Drawn anew on each frame, and the result is empty on those without a click. That is why the
  // dialogs below return early when there is no choice.
  ImGui::Dummy(ImVec2(0, 14));
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) ImGui::SameLine();
    if (dialog_button(labels[i]).show().clicked) clicked = i;
  }
  return clicked;
}

}  // namespace

void dialog_header(std::string_view title) {
  // An item without height that only keeps the dialog from becoming narrower than the minimum
  // width.
  ImGui::Dummy(ImVec2(kDialogMinWidth, 0));
  if (ImFont* bold = font(FontFace::bold, 19.0f)) ImGui::PushFont(bold);
  text(title, 19.0f);
  // Asks the same font lookup as the push did, so a font that is not there is neither pushed nor
  // popped and ImGui's font stack stays balanced.
  if (font(FontFace::bold, 19.0f)) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 10));
}

// Any action other than New reads as opening a project, so a further kind of action needs its own
// wording here.
std::string_view project_action_phrase(ProjectAction action) noexcept {
  return action == ProjectAction::New ? "Starting a new project" : "Opening another project";
}

void unsaved_changes_dialog_ui(std::string_view title, core::EditorState& edit, DocumentState& document,
                               ViewState& view, const FrameInput& input) {
  dialog_header(title);
  message("This project has unsaved changes. Quitting now loses them.");
  const auto choice = button_row(std::array<std::string_view, 3>{"Save and quit", "Discard and quit", "Cancel"});
  if (!choice) return;
  if (*choice == 0) {
    // The outcome of the save is read from `edit.dirty`, not from a return value.
    save_project_dialog(edit, document, view, false);
    if (edit.dirty) return;  // cancelled or failed: the dialog stays
  }
  // Only for Discard: recovery files left behind could offer the discarded work again through the
  // recovery dialog.
  if (*choice == 1) discard_recovery_files(document);
  // Indices 0 and 1 both quit. The confirmation is set before the close command goes out, so it is
  // already there when the command is acted on.
  if (*choice <= 1) {
    document.quit_confirmed = true;
    send_window_command(input, WindowCommand::close);
  }
  view.dialogs.unsaved_changes = false;
}

void discard_changes_dialog_ui(std::string_view title, const PendingProjectAction& action, Editor& app) {
  dialog_header(title);
  message(fmt::format("{} discards the unsaved changes in this one.", project_action_phrase(action.action)));
  const auto choice = button_row(std::array<std::string_view, 3>{"Save first", "Discard", "Cancel"});
  if (!choice) return;
  if (*choice == 0) {
    // As when quitting, a document that is still dirty afterwards means the save did not happen,
    // and the question stays open.
    save_project_dialog(app.edit, app.document, app.view, false);
    if (app.edit.dirty) return;
  }
  app.view.pending_action.reset();
  app.view.dialogs.discard_changes = false;
  if (*choice == 1) discard_recovery_files(app.document);
  if (*choice <= 1) run_project_action(app, action);
}

void recover_dialog_ui(std::string_view title, const RecoverableSnapshot& snapshot, Editor& app) {
  dialog_header(title);
  message(fmt::format("A previous session ended with unsaved changes in {}.", project_display_name(snapshot)));
  auto& list = app.jobs.recoverable;
  // The list includes the snapshot being asked about, hence the minus one: three entries read as 2
  // others.
  if (list.size() > 1) {
    ImGui::Dummy(ImVec2(0, 4));
    message(fmt::format("{} other project(s) also have unsaved work.", list.size() - 1));
  }
  const auto choice = button_row(std::array<std::string_view, 2>{"Recover", "Discard"});
  if (!choice) return;
  if (*choice == 0) {
    // Comes before the clear because `snapshot` may be an element of the list that is about to be
    // emptied.
    recover_session(app, snapshot);
    list.clear();  // the others stay on disk but are not offered again this run
    return;
  }
  remove_recovery_files(core::settings::recovery_dir(), snapshot.key);
  std::erase_if(list, [&](const RecoverableSnapshot& s) { return s.key == snapshot.key; });
}

void disarm_keyframes_dialog_ui(std::string_view title, const KeyframeRequest& request, core::EditorState& edit,
                                ViewState& view) {
  dialog_header(title);
  message(fmt::format("This removes {} keyframes and keeps the value at the playhead.", request.count()));
  const auto choice = button_row(std::array<std::string_view, 2>{"Remove keyframes", "Cancel"});
  if (!choice) return;
  // `request` may be the pending one that clearing destroys: act on a copy.
  const KeyframeRequest chosen = request;
  // Cleared for either button, so Cancel also ends the question; only the first button goes on to
  // apply the copy.
  clear_keyframe_request(view);
  if (*choice == 0) apply_keyframe_request(edit, chosen);
}

bool settings_dialog_ui(std::string_view title, Editor& app, const FrameInput& input) {
  dialog_header(title);
  return settings_window_ui(app, input);
}

// Two separate results: a click in either column goes into `picked`, which is left alone
// otherwise, while the return value is that of the close row.
bool hub_dialog_ui(std::string_view title, Editor& app, std::optional<HubAction>& picked, LogoTextures* logos) {
  dialog_header(title);
  ImGui::Dummy(ImVec2(kHubMinWidth, 0));

  // Reserves the logo's square in the layout. The visibility test and the rectangle below refer to
  // the last item, so nothing may be submitted in between.
  ImGui::Dummy(ImVec2(kHubLogoSize, kHubLogoSize));
  if (ImGui::IsItemVisible())
    logo_texture(logos, ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::SameLine(0.0f, 12.0f);
  hub_header(app.document.project_path, app.edit.dirty);

  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 10));

  // Two columns of equal width; full-width buttons take their column's width.
  constexpr ImGuiTableFlags kColumns = ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_NoSavedSettings;
  const float width = std::max(kHubMinWidth, ImGui::GetContentRegionAvail().x);
  // EndTable belongs inside the branch: ImGui wants it only when BeginTable returned true.
  if (ImGui::BeginTable("hub-columns", 2, kColumns, ImVec2(width, 0.0f))) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Each column has an id scope of its own, so equal labels in the two columns do not clash.
    ImGui::PushID("hub-project-media");
    hub_project_column(picked);
    ImGui::PopID();
    ImGui::TableSetColumnIndex(1);
    ImGui::PushID("hub-side");
    hub_side_column(app.view, app.media, app.jobs, picked);
    ImGui::PopID();
    ImGui::EndTable();
  }
  return dialog_close_row();
}

}  // namespace quarn::ui
