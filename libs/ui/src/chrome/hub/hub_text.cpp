/*
 * Draws a piece of Hub text in its own font and colour, pushing both just for that text so the
 * widgets after it keep theirs; headings and notes are fixed settings of the same call.
 */
#include "chrome/hub/hub_text.hpp"

#include "quarn/ui/chrome/hub.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui::hub {

void styled_text(std::string_view t, FontFace face, float size, ImU32 colour) {
  // Size 0 is the default text size, in the default font.
  ImFont* f = size > 0.0f || face != FontFace::proportional ? font(face, size > 0.0f ? size : kBodyTextSize) : nullptr;
  if (f != nullptr) ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  text(t, size);
  ImGui::PopStyleColor();
  if (f != nullptr) ImGui::PopFont();
}

void heading(std::string_view t) { styled_text(t, FontFace::bold, 11.0f, kHubHeadingColour); }

void note(std::string_view t) { styled_text(t, FontFace::proportional, 11.0f, kHubNoteColour); }

}  // namespace quarn::ui::hub
