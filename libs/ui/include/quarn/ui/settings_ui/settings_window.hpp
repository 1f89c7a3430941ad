#pragma once
// The Settings window under its title: the section column, the chosen page and Close.
// Every control takes effect at once through the settings store's setters; where the
// running program must follow, the page also tells the editor in the same frame.

#include <array>
#include <string_view>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::ui {

struct ViewState;

inline constexpr float kSettingsMinWidth = 820.0f;
inline constexpr float kSettingsMaxWidth = 880.0f;
inline constexpr float kSettingsRegionHeight = 520.0f;
inline constexpr float kSectionEntryWidth = 132.0f;
inline constexpr float kSectionEntryHeight = 30.0f;

inline constexpr std::array<SettingsSection, 6> kSettingsSections{SettingsSection::Playback, SettingsSection::Window,
                                                                  SettingsSection::Cache,    SettingsSection::Shortcuts,
                                                                  SettingsSection::Updates,  SettingsSection::Legal};

[[nodiscard]] std::string_view section_heading(SettingsSection section) noexcept;
[[nodiscard]] std::string_view section_hint(SettingsSection section) noexcept;

// Shows `section` and empties the shortcut-capture slot and the shortcut page's
// message, also when it was shown already.
void choose_settings_section(ViewState& view, SettingsSection section);

// Everything below the title; true in the frame "Close" is clicked. Window commands
// (decorations, maximise) go through `input.commands` when there is one.
bool settings_window_ui(Editor& app, const FrameInput& input);

}  // namespace quarn::ui
