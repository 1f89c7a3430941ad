// The Updates page: the version, the start-up check and a check on demand.
#include <fmt/format.h>
#include <imgui.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/settings_ui/page_text.hpp"
#include "quarn/ui/settings_ui/pages.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "widgets/coloured_text.hpp"

namespace quarn::ui {
namespace {

// What follows "Check now" in the state of this frame.
void check_outcome(JobState& jobs, ViewState& view) {
  // Each state but Idle calls SameLine itself, so an idle check adds nothing after the button.
  UpdateCheck& check = jobs.update;
  switch (check.state) {
    case UpdateState::Idle: break;
    case UpdateState::Checking:
      ImGui::SameLine();
      text("Checking for updates\xe2\x80\xa6");
      break;
    case UpdateState::UpToDate:
      ImGui::SameLine();
      coloured_text("Quarn is up to date.", IM_COL32(120, 200, 140, 255));
      break;
    case UpdateState::Available: {
      // The release is optional, so it is tested before its version is read; without one the
      // version is empty.
      const std::string version = check.release ? check.release->version : std::string();
      ImGui::SameLine();
      coloured_text(fmt::format("v{} is available!", version), IM_COL32(16, 185, 129, 255));
      ImGui::SameLine();
      // A click only raises a flag in the view; nothing is fetched or installed from here.
      if (button(fmt::format("Update to v{}", version)).clicked) view.dialogs.update_dialog = true;
      break;
    }
    case UpdateState::Failed:
      ImGui::SameLine();
      coloured_text(fmt::format("Check failed: {}", check.message), IM_COL32(220, 80, 80, 255));
      break;
  }
}

}  // namespace

void updates_page_ui(JobState& jobs, ViewState& view) {
  const core::settings::Settings snapshot = core::settings::settings_snapshot();
  // A grid that did not begin is left without a matching end call.
  if (!begin_settings_grid("settings-updates")) return;

  settings_grid_row("Current version");
  text(fmt::format("v{}", kAppVersion));

  settings_grid_row("Automatic checks");
  // The checkbox edits this local copy, so the setting is stored only on the frame it changes, not
  // on every draw.
  bool on_startup = snapshot.update.check_on_startup;
  if (checkbox("Check for updates on startup", on_startup).changed) core::settings::set_check_on_startup(on_startup);
  ui_hint_text("Checks a release manifest on startup. Updates are never applied automatically without confirmation.");

  settings_grid_row("Check for update");
  // Taken before the button, so one value decides both the greying and the click test.
  // check_outcome reads the state again and shows whatever start_update_check left there, in the
  // same frame.
  const bool checking = jobs.update.state == UpdateState::Checking;
  ImGui::BeginDisabled(checking);
  if (button("Check now").clicked && !checking) start_update_check(jobs.update);
  ImGui::EndDisabled();
  check_outcome(jobs, view);

  end_settings_grid();
}

}  // namespace quarn::ui
