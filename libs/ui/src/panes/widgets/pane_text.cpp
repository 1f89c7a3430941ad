#include "panes/widgets/pane_text.hpp"

#include <imgui.h>

#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

void pane_heading(std::string_view title) { text(title, 17.0f); }

void bold_label(std::string_view label, bool frame_aligned) {
  // The loaded faces belong to the atlas that loaded them; a context of another
  // atlas (a headless one) draws in its own font.
  ImFont* bold = font(FontFace::bold, kBodyTextSize);
  if (bold != nullptr && !ImGui::GetIO().Fonts->Fonts.contains(bold)) bold = nullptr;
  if (bold != nullptr) ImGui::PushFont(bold);
  if (frame_aligned) ImGui::AlignTextToFramePadding();
  text(label);
  if (bold != nullptr) ImGui::PopFont();
}

}  // namespace quarn::ui
