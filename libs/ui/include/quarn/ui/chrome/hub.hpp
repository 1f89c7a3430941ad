#pragma once
// The Hub's body: the header beside the logo, "PROJECT & MEDIA" on the left and
// "RECENT PROJECTS" with "WORKSPACE & TOOLS" on the right. A click leaves its
// `HubAction` in the slot the frame loop carries out after the Hub was drawn.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "quarn/ui/chrome/hub_action.hpp"

namespace quarn::ui {

struct JobState;
struct MediaState;
struct ViewState;

inline constexpr ImU32 kHubAccent = IM_COL32(16, 185, 129, 255);
inline constexpr ImU32 kHubVersionColour = IM_COL32(140, 150, 160, 255);
inline constexpr ImU32 kHubTaglineColour = IM_COL32(180, 190, 185, 255);
inline constexpr ImU32 kHubActiveColour = IM_COL32(120, 160, 200, 255);
inline constexpr ImU32 kHubHeadingColour = IM_COL32(150, 160, 175, 255);
inline constexpr ImU32 kHubNoteColour = IM_COL32(140, 145, 155, 255);
inline constexpr ImU32 kHubEmptyColour = IM_COL32(120, 125, 135, 255);
inline constexpr ImU32 kHubRecentFill = IM_COL32(20, 24, 32, 120);
inline constexpr ImU32 kHubRecentStroke = IM_COL32(45, 50, 62, 255);
inline constexpr float kHubProjectButtonHeight = 28.0f;
inline constexpr float kHubToolButtonHeight = 26.0f;
inline constexpr std::size_t kHubRecentShown = 4;

// Reading the recents file and walking the cache folder are too slow for every frame.
inline constexpr std::chrono::seconds kHubRefresh{1};

// The wordmark, the version, the tagline and the active-project line.
void hub_header(const std::optional<std::filesystem::path>& project_path, bool dirty);
// "Active: Untitled" or "Active: {file name}", with " (unsaved)" while dirty.
[[nodiscard]] std::string hub_active_line(const std::optional<std::filesystem::path>& project_path, bool dirty);

void hub_project_column(std::optional<HubAction>& picked);
void hub_side_column(ViewState& view, MediaState& media, JobState& jobs, std::optional<HubAction>& picked);

// The framed list of the first four of `recent`, a button per project.
void hub_recent_list(const std::vector<std::filesystem::path>& recent, std::optional<HubAction>& picked);
void hub_layout_row(std::optional<HubAction>& picked);
void hub_cache_row(std::uint64_t cache_bytes, std::optional<HubAction>& picked);
// "Cache: {:.2} GB" in decimal gigabytes.
[[nodiscard]] std::string hub_cache_note(std::uint64_t cache_bytes);

// The two caches on the application object: read again once a whole second has
// passed since the last reading (or when there was none).
const std::vector<std::filesystem::path>& hub_recent_projects(ViewState& view,
                                                              std::chrono::steady_clock::time_point now);
// The cache folder's size as the Cache page measures it, on a job at most once a
// second; the figure is the last one it handed back, 0 before the first.
std::uint64_t hub_cache_usage(JobState& jobs, MediaState& media, std::chrono::steady_clock::time_point now);

}  // namespace quarn::ui
