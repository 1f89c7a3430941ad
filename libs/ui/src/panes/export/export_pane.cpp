// The Sequence & Export pane's layout: three sections under their headings, then
// the button that starts an export.
#include "quarn/ui/panes/export/export_pane.hpp"

#include <imgui.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/start_export.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "sections.hpp"

namespace quarn::ui {
namespace {

// The toolkit's heading style: larger body text, wrapped in a narrow pane.
void logged_heading(std::string_view title) {
  ImFont* font = font_at_size(ImGui::GetFont(), 17.0f);
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(17.0f / font->FontSize);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopTextWrapPos();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  log_last_item(title, {}, false);
}

void section_break() {
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  ImGui::Separator();
}

}  // namespace

void export_pane_ui(Editor& app) {
  logged_heading("Sequence");
  sequence_section(app.edit, app.panes.export_pane);
  section_break();
  logged_heading("Shorts & Sequences");
  shorts_section(app);
  section_break();
  logged_heading("Export");
  export_section(app.edit, app.panes.export_pane);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  if (button("Start Export", ImVec2(ImGui::GetContentRegionAvail().x, 32.0f)).clicked) start_export(app);
}

}  // namespace quarn::ui
