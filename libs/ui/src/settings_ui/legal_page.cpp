// The Legal page: the agreement the user accepted and where to write about it.
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/platform/desktop/open_url.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/settings_ui/page_text.hpp"
#include "quarn/ui/settings_ui/pages.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

constexpr float kAgreementWidth = 640.0f;
constexpr float kAgreementHeight = 356.0f;
// An alpha of 120 out of 255 is about 47%, so the window behind still shows through the box.
constexpr ImU32 kAgreementFill = IM_COL32(20, 24, 32, 120);
constexpr ImU32 kAgreementBorder = IM_COL32(45, 50, 62, 255);
constexpr ImU32 kLinkColour = IM_COL32(110, 170, 255, 255);

// Built on first use and kept for the run: it never changes while the program runs.
const std::string& agreement_text() {
  // The reference handed out stays valid because the string is a function-local static. The text
  // is a format string whose one placeholder, in clause 9, takes kLegalContact; a literal brace
  // added to the wording would have to be doubled.
  static const std::string text = fmt::format(
      "Quarn user agreement\n\n"
      "1. The software. Quarn is a video editor that runs on your own computer. Your projects, media and exports "
      "stay on your machine; Quarn does not upload them anywhere.\n\n"
      "2. Your licence. You may install and use Quarn on any number of computers you use, for personal and "
      "commercial work. You may not sell copies of Quarn itself or pass it off as your own.\n\n"
      "3. Your content. Everything you make with Quarn is yours. You are responsible for having the rights to the "
      "media you import and to what you publish.\n\n"
      "4. Network use. Quarn contacts the network only to check for updates (which you can turn off on the Updates "
      "page) and to download the speech models you ask for on the Cache page. An update check sends the program's "
      "version and platform and nothing else.\n\n"
      "5. Third-party parts. Quarn includes libraries and fonts under their own licences; the speech models are "
      "published by their authors under theirs. Those licences apply to those parts.\n\n"
      "6. No warranty. Quarn is provided as it is. Keep copies of work that matters to you: no software can promise "
      "that it never loses data.\n\n"
      "7. Liability. To the extent the law allows, the makers of Quarn are not liable for lost work, lost profit or "
      "indirect damage arising from its use.\n\n"
      "8. Changes. A later version may come with a revised agreement, which you will be asked to accept before it "
      "applies.\n\n"
      "9. Contact. Send notices about this agreement and requests about your data to {}.",
      kLegalContact);
  return text;
}

// Draws the agreement as wrapped text in a child window of fixed size, which scrolls when the text
// is taller than the box.
void agreement_box() {
  const std::string& text = agreement_text();
  // The two colours and three style variables are pushed before BeginChild because the child takes
  // its background, border, rounding and padding from the style as it begins. The pops at the end
  // must match these counts.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kAgreementFill);
  ImGui::PushStyleColor(ImGuiCol_Border, kAgreementBorder);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 6.0f));
  // The result is not tested: EndChild has to follow BeginChild whatever it returns.
  ImGui::BeginChild("##agreement", ImVec2(kAgreementWidth, kAgreementHeight), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  // font() can return null. The text then keeps the current font, and the pop below repeats the
  // test so that the font stack stays balanced.
  ImFont* small = font(FontFace::proportional, kHintSize);
  if (small) ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, kHintColour);
  // A wrap position of 0 wraps at the right edge of the child's content area, so the lines follow
  // the box width and its padding.
  ImGui::PushTextWrapPos(0.0f);
  // TextUnformatted prints the string as it is, so a percent sign in the wording would not be
  // taken for a format specifier.
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (small) ImGui::PopFont();
  ImGui::EndChild();
  // After EndChild the last item is the child itself, so the log gets the rectangle of the whole
  // box and not that of the text.
  log_last_item("agreement", {}, false);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

// Link-coloured text, underlined while hovered; true when clicked.
bool link(std::string_view label) {
  ImFont* small = font(FontFace::proportional, kHintSize);
  if (small) ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, kLinkColour);
  // The text is the item that the hover test, the underline rectangle and the log below refer to.
  // Popping a colour or font submits no item, so it stays the last one.
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::PopStyleColor();
  if (small) ImGui::PopFont();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    // The underline runs along the bottom edge of the text's rectangle, from its lower left corner
    // to its lower right.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    DrawListPainter(ImGui::GetWindowDrawList()).line(ImVec2(min.x, max.y), max, 1.0f, kLinkColour);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  log_last_item(label, {}, false);
  // Plain text has no click behaviour of its own, so a click is a left press while the text is
  // hovered. It fires on the press, not on the release.
  return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

}  // namespace

// The caption and the link both use kHintSize, so they match on their shared line. The link shows
// the same constant that goes into the mailto address, so the two cannot differ.
void legal_page_ui(core::EditorState& edit) {
  agreement_box();
  ImGui::Dummy(ImVec2(0, 8));
  small_coloured_text("Notices and data requests:", kHintColour);
  ImGui::SameLine();
  if (link(kLegalContact)) {
    // The call yields an error when the address could not be opened, and its message goes to the
    // status line; success leaves that line alone.
    if (auto opened = platform::open_url(fmt::format("mailto:{}", kLegalContact)); !opened)
      edit.status_line = opened.error().message();
  }
}

}  // namespace quarn::ui
