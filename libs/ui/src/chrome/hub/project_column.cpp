// The Hub's left column: the project and media commands.
#include <array>
#include <string_view>

#include <imgui.h>

#include "chrome/hub/hub_text.hpp"
#include "quarn/ui/chrome/hub.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// One button of the column; `kind` is what a click reports back to the Hub's caller.
struct ProjectButton {
  std::string_view text, hover;
  HubAction::Kind kind;
};

// The buttons appear in this order. The size must match the entries, as a larger one would add
// blank buttons.
constexpr std::array<ProjectButton, 5> kProjectButtons{{
    {"New Project", "Start a fresh empty project", HubAction::Kind::NewProject},
    {"Open Project\u2026  (Ctrl+O)", "Open an existing Quarn project file", HubAction::Kind::OpenProject},
    {"Save Project  (Ctrl+S)", "Save current project changes", HubAction::Kind::SaveProject},
    {"Save Project As\u2026", "Save project under a new path", HubAction::Kind::SaveProjectAs},
    {"Import Media\u2026  (Ctrl+I)", "Import video and audio files into the sequence", HubAction::Kind::ImportMedia},
}};

}  // namespace

// `picked` is written only on a click, so a choice made elsewhere in the Hub is kept.
void hub_project_column(std::optional<HubAction>& picked) {
  hub::heading("PROJECT & MEDIA");
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  for (const ProjectButton& b : kProjectButtons) {
    // A width of -FLT_MIN is ImGui's way of asking for everything up to the right edge.
    if (button(b.text, ImVec2(-FLT_MIN, kHubProjectButtonHeight), b.hover).clicked) picked = HubAction{b.kind, {}, {}};
  }
}

}  // namespace quarn::ui
