#pragma once
// The modal dialogs: their common header, the confirmation bodies and the frames of
// the Settings window and the Hub. The frame loop picks which are shown.

#include <optional>
#include <string_view>

#include <imgui.h>

#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/recovery.hpp"
#include "quarn/ui/chrome/hub_action.hpp"
#include "quarn/ui/panes/keyframes/state.hpp"
#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct DocumentState;
struct ViewState;
struct JobState;
class LogoTextures;

inline constexpr float kDialogMinWidth = 420.0f;
inline constexpr float kHubMinWidth = 540.0f;
inline constexpr float kHubLogoSize = 52.0f;
inline constexpr float kDialogPadding = 20.0f;
inline constexpr int kBackdropAlpha = 190;

// The update dialog's body.
inline constexpr float kUpdateDialogMinWidth = 480.0f;
inline constexpr ImU32 kUpdateHeadingColour = IM_COL32(16, 185, 129, 255);
inline constexpr ImU32 kUpdateCurrentVersionColour = IM_COL32(140, 150, 160, 255);
inline constexpr ImU32 kUpdateFailureColour = IM_COL32(230, 80, 80, 255);
inline constexpr ImU32 kNotesBorder = IM_COL32(45, 50, 62, 255);
inline constexpr ImU32 kNotesFill = IM_COL32(20, 24, 32, 120);
inline constexpr float kNotesPaddingX = 10.0f;
inline constexpr float kNotesPaddingY = 8.0f;
inline constexpr float kNotesMaxHeight = 140.0f;

// Puts the backdrops and dialogs shown this frame, in their order, above the windows
// drawn after them (the dock's), which would otherwise cover them.
void raise_modal_dialogs();

// The title as strong text of size 19 over a separator; sets the minimum width.
void dialog_header(std::string_view title);

// The bodies send window commands through `input.commands` when there is one.
void unsaved_changes_dialog_ui(std::string_view title, core::EditorState& edit, DocumentState& document,
                               ViewState& view, const FrameInput& input);
void discard_changes_dialog_ui(std::string_view title, const PendingProjectAction& action, Editor& app);
void recover_dialog_ui(std::string_view title, const RecoverableSnapshot& snapshot, Editor& app);
// "Remove keyframes" runs the pending request with the selection as it is now.
void disarm_keyframes_dialog_ui(std::string_view title, const KeyframeRequest& request, core::EditorState& edit,
                                ViewState& view);
// The frames; true when the frame asks to be closed. Settings sends its window
// commands through `input.commands` when there is one.
bool settings_dialog_ui(std::string_view title, Editor& app, const FrameInput& input);
// The Hub's panels leave the user's choice in `picked` for the frame loop; its logo
// comes from `logos`.
bool hub_dialog_ui(std::string_view title, Editor& app, std::optional<HubAction>& picked, LogoTextures* logos);
// The update state of this frame: Retry starts a new check, "Open Download Page" hands
// the offered address to the desktop's browser.
bool update_dialog_ui(std::string_view title, core::EditorState& edit, JobState& jobs);

// "Starting a new project" or "Opening another project".
std::string_view project_action_phrase(ProjectAction action) noexcept;

}  // namespace quarn::ui
