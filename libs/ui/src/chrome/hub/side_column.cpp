// The Hub's right column: the recent projects, the shortcuts into the settings, the
// update offer, the layouts and the cache.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <imgui.h>

#include "chrome/hub/hub_text.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/hub.hpp"
#include "quarn/ui/paint/edge_stroke.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "toolkit/path_text.hpp"

namespace quarn::ui {
namespace fs = std::filesystem;

namespace {

// For actions that need nothing beyond their kind. Those that carry a project or a settings
// section are built by open_recent and open_settings instead.
void pick(std::optional<HubAction>& picked, HubAction::Kind kind) { picked = HubAction{kind, {}, {}}; }

}  // namespace

// Shows at most kHubRecentShown projects in the order given, inside a frame that is at least as
// wide as the column. The caller draws a line of text instead when the list is empty.
void hub_recent_list(const std::vector<fs::path>& recent, std::optional<HubAction>& picked) {
  const ImVec2 margin(6.0f, 4.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The frame is drawn after the buttons have been measured, beneath them: a splitter
  // of its own, since the table around it splits the same draw list.
  ImDrawListSplitter layers;
  layers.Split(draw, 2);
  // The buttons go into the upper channel first. The lower one is filled once their size is known
  // and ends up beneath them in the merge.
  layers.SetCurrentChannel(draw, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin.x, start.y + margin.y));
  ImGui::BeginGroup();
  const std::size_t n = std::min(recent.size(), kHubRecentShown);
  for (std::size_t i = 0; i < n; ++i) {
    // Projects in different folders can share a file name and so a label; the index keeps their
    // button ids apart.
    ImGui::PushID(static_cast<int>(i));
    const std::string name = path_display_text(recent[i].filename());
    if (ImFont* bold = font(FontFace::bold, kBodyTextSize)) ImGui::PushFont(bold);
    // The label is only the file name, so the hover text gives the full path to tell such projects
    // apart.
    const bool clicked = button(name, ImVec2(0.0f, 0.0f), path_display_text(recent[i])).clicked;
    if (font(FontFace::bold, kBodyTextSize) != nullptr) ImGui::PopFont();
    if (clicked) picked = HubAction::open_recent(recent[i]);
    ImGui::PopID();
  }
  ImGui::EndGroup();
  // After EndGroup the item rectangle is that of all the buttons together. With a start at 100, a
  // width of 200 and buttons reaching 330, the right edge is the larger of 300 and 336, so a long
  // name widens the frame.
  const ImVec2 end(std::max(start.x + width, ImGui::GetItemRectMax().x + margin.x),
                   ImGui::GetItemRectMax().y + margin.y);
  layers.SetCurrentChannel(draw, 0);
  DrawListPainter painter(draw);
  painter.fill_rect({start, end}, 4.0f, kHubRecentFill);
  stroke_on_edge(painter, {start, end}, 4.0f, 1.0f, kHubRecentStroke);
  layers.Merge(draw);
  // The cursor goes back so that one item can cover the whole frame. Without it the layout would
  // go on from the button group and ignore the frame's margins.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

void hub_layout_row(std::optional<HubAction>& picked) {
  hub::note("Layout:");
  ImGui::SameLine();
  if (small_button("Default").clicked) pick(picked, HubAction::Kind::LayoutDefault);
  ImGui::SameLine();
  if (small_button("Wide Timeline").clicked) pick(picked, HubAction::Kind::LayoutWideTimeline);
  ImGui::SameLine();
  if (small_button("Audio & Mix").clicked) pick(picked, HubAction::Kind::LayoutAudioMix);
}

// Counts decimal gigabytes, not powers of 1024: 2,500,000,000 bytes read as 2.50 GB.
std::string hub_cache_note(std::uint64_t cache_bytes) {
  return fmt::format("Cache: {:.2f} GB", static_cast<double>(cache_bytes) / 1'000'000'000.0);
}

// Clear only records the choice in `picked`; nothing is deleted while the row is being drawn.
void hub_cache_row(std::uint64_t cache_bytes, std::optional<HubAction>& picked) {
  hub::note(hub_cache_note(cache_bytes));
  ImGui::SameLine();
  if (small_button("Clear").clicked) pick(picked, HubAction::Kind::ClearCache);
  ImGui::SameLine();
  if (small_button("Manage\u2026").clicked) picked = HubAction::open_settings(SettingsSection::Cache);
}

void hub_side_column(ViewState& view_state, MediaState& media, JobState& jobs, std::optional<HubAction>& picked) {
  // Read once, so both caches judge their age by the same moment.
  const auto now = std::chrono::steady_clock::now();
  hub::heading("RECENT PROJECTS");
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Refers to the list kept in the view state, which a later refresh replaces; use it only within
  // this frame.
  const std::vector<fs::path>& recent = hub_recent_projects(view_state, now);
  if (!recent.empty()) {
    hub_recent_list(recent, picked);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
  } else {
    hub::styled_text("(No recent projects)", FontFace::proportional, 0.0f, kHubEmptyColour);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
  }

  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  hub::heading("WORKSPACE & TOOLS");
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const ImVec2 tool(-FLT_MIN, kHubToolButtonHeight);
  if (button("Settings\u2026", tool, "Playback, cache and keyboard shortcuts").clicked)
    picked = HubAction::open_settings(SettingsSection::Playback);
  if (button("Keyboard Shortcuts\u2026", tool, "Configure keybinds and view shortcut reference").clicked)
    picked = HubAction::open_settings(SettingsSection::Shortcuts);
  const UpdateCheck& update = jobs.update;
  // The release is tested along with the state because its version is read for the label.
  if (update.state == UpdateState::Available && update.release) {
    // Kept in a variable so that the push and the pop below depend on the same answer.
    ImFont* bold = font(FontFace::bold, kBodyTextSize);
    if (bold != nullptr) ImGui::PushFont(bold);
    ImGui::PushStyleColor(ImGuiCol_Text, kHubAccent);
    // The click is stored first, so the colour and the font are popped whether or not the button
    // was pressed.
    const bool clicked = button(fmt::format("Update to v{} Available\u2026", update.release->version), tool,
                                "Review release notes and update Quarn")
                             .clicked;
    ImGui::PopStyleColor();
    if (bold != nullptr) ImGui::PopFont();
    if (clicked) pick(picked, HubAction::Kind::OpenUpdateDialog);
  }

  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  hub_layout_row(picked);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  hub_cache_row(hub_cache_usage(jobs, media, now), picked);
}

}  // namespace quarn::ui
