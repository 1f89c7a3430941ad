#pragma once
// What the Hub's panels ask the frame loop to do, at most one per frame.

#include <cstdint>
#include <filesystem>

namespace quarn::ui {

struct Editor;
enum class SettingsSection : std::uint8_t;

struct HubAction {
  enum class Kind : std::uint8_t {
    NewProject,
    OpenProject,
    OpenRecent,  // carries `path`
    SaveProject,
    SaveProjectAs,
    ImportMedia,
    OpenSettings,  // carries `section`
    LayoutDefault,
    LayoutWideTimeline,
    LayoutAudioMix,
    ClearCache,
    OpenUpdateDialog,
  };

  Kind kind = Kind::NewProject;
  std::filesystem::path path;
  SettingsSection section{};

  static HubAction open_recent(std::filesystem::path project) { return {Kind::OpenRecent, std::move(project), {}}; }
  static HubAction open_settings(SettingsSection shown) { return {Kind::OpenSettings, {}, shown}; }
};

// Carries the action out; the actions that leave the Hub clear its flag, the layout
// and cache actions keep it open. A project action waits for "discard-changes"
// while the project is dirty.
void run_hub_action(Editor& app, const HubAction& action);

}  // namespace quarn::ui
