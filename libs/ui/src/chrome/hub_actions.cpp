// The Hub's choices carried out by the frame loop after the Hub was drawn.
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/chrome/hub_action.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/panes/pane_host.hpp"
#include "quarn/ui/project/cache_ops.hpp"

namespace quarn::ui {

// Carries out the choice that show_modal_dialogs collected while drawing the Hub, once that window
// has ended. Choices that lead elsewhere close the Hub; the layout presets and cache clearing
// leave it open.
void run_hub_action(Editor& app, const HubAction& action) {
  using Kind = HubAction::Kind;
  bool keep_open = false;
  switch (action.kind) {
    case Kind::NewProject: request_project_action(app, {ProjectAction::New, std::nullopt}); break;
    case Kind::OpenProject: request_project_action(app, {ProjectAction::Open, std::nullopt}); break;
    case Kind::OpenRecent: request_project_action(app, {ProjectAction::OpenPath, action.path}); break;
    case Kind::SaveProject: save_project_dialog(app.edit, app.document, app.view, false); break;
    case Kind::SaveProjectAs: save_project_dialog(app.edit, app.document, app.view, true); break;
    case Kind::ImportMedia: import_media_dialog(app.edit, app.media, app.jobs); break;
    // Settings and the update dialog come before the Hub in show_modal_dialogs, so a flag set here
    // first shows its dialog on the next frame. A leftover shortcut capture is dropped too, or
    // Settings would open still waiting for a key.
    case Kind::OpenSettings:
      app.view.dialogs.settings = true;
      app.view.settings_section = action.section;
      app.view.capturing_shortcut.reset();
      app.view.shortcut_message.reset();
      break;
    case Kind::LayoutDefault:
      apply_layout_preset(app.view, static_cast<int>(LayoutPreset::Default));
      keep_open = true;
      break;
    case Kind::LayoutWideTimeline:
      apply_layout_preset(app.view, static_cast<int>(LayoutPreset::WideTimeline));
      keep_open = true;
      break;
    case Kind::LayoutAudioMix:
      apply_layout_preset(app.view, static_cast<int>(LayoutPreset::AudioAndMix));
      keep_open = true;
      break;
    case Kind::ClearCache:
      clear_cache(app);
      keep_open = true;
      break;
    case Kind::OpenUpdateDialog: app.view.dialogs.update_dialog = true; break;
  }
  // The flag is only ever cleared here, so keep_open does not overrule Escape or a backdrop click,
  // which the caller applies afterwards.
  if (!keep_open) app.view.dialogs.hub = false;
}

}  // namespace quarn::ui
