// The Hub's header: the wordmark with the version, the tagline and which project is
// open.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "chrome/hub/hub_text.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/update_check.hpp"
#include "quarn/ui/chrome/hub.hpp"

namespace quarn::ui {
namespace {

void hub_wordmark() {
  // The version shares the name's baseline: it starts lower by the difference of the
  // two fonts' ascents.
  const ImFont* name_font = font(FontFace::bold, 22.0f);
  const ImFont* version_font = font(FontFace::proportional, 12.0f);
  const float drop = name_font != nullptr && version_font != nullptr ? name_font->Ascent - version_font->Ascent : 0.0f;
  ImGui::BeginGroup();
  hub::styled_text("QUARN", FontFace::bold, 22.0f, kHubAccent);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, drop - ImGui::GetStyle().ItemSpacing.y)));
  hub::styled_text(fmt::format("v{}", kAppVersion), FontFace::proportional, 12.0f, kHubVersionColour);
  ImGui::EndGroup();
  ImGui::EndGroup();
}

}  // namespace

std::string hub_active_line(const std::optional<std::filesystem::path>& project_path, bool dirty) {
  const std::string name =
      project_path ? platform::to_display_text(project_path->filename().native()) : std::string("Untitled");
  return fmt::format("Active: {}{}", name, dirty ? " (unsaved)" : "");
}

void hub_header(const std::optional<std::filesystem::path>& project_path, bool dirty) {
  ImGui::BeginGroup();
  hub_wordmark();
  hub::styled_text("A minimalist video editor", FontFace::proportional, 0.0f, kHubTaglineColour);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  hub::styled_text(hub_active_line(project_path, dirty), FontFace::proportional, 11.0f, kHubActiveColour);
  ImGui::EndGroup();
}

}  // namespace quarn::ui
