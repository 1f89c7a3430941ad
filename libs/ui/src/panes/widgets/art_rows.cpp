/*
 * Draws the rows that edit an art reference in place: its name, an optional tint and its anchor.
 * One art_rows looks the id up in the packaged catalogue and passes the name, if found, to the
 * other, which does the drawing; art that is not in the catalogue can still be tinted and
 * anchored. The rows return nothing, so a caller learns of a change by comparing the art before
 * and after.
 */
#include "quarn/ui/panes/widgets/art_rows.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "quarn/assets/art_catalogue.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// Indexed by the numeric value of core::Anchor, and the picker casts an index back to it, so the
// order must match the enum. Index 4 is also the fallback name.
constexpr std::array<std::string_view, 9> kAnchorNames{"Top left", "Top",         "Top right", "Left",        "Center",
                                                       "Right",    "Bottom left", "Bottom",    "Bottom right"};
constexpr core::Rgba8 kOpaqueWhite{255, 255, 255, 255};

// Puts the button on the line of whatever was drawn just before, so it must follow its widget
// directly.
bool reset(std::string_view id, std::string_view hover) {
  ImGui::SameLine();
  const bool clicked = icon_button_sized(Icon::Reset, 20.0f, 18.0f, hover, false).clicked;
  log_last_item(id, hover, false);
  return clicked;
}

}  // namespace

// A value outside the table reads as "Center"; the stored anchor is left as it is.
std::string_view anchor_display_name(core::Anchor anchor) noexcept {
  const auto i = static_cast<std::size_t>(anchor);
  return i < kAnchorNames.size() ? kAnchorNames[i] : kAnchorNames[4];
}

void art_anchor_picker(core::Anchor& anchor) {
  ImGui::PushID("art_anchor");
  row_label("Anchor");
  ImGui::SameLine();
  const std::string shown(anchor_display_name(anchor));
  // Tall enough for all nine without scrolling.
  const bool open = ImGui::BeginCombo("##art_anchor", shown.c_str(), ImGuiComboFlags_HeightLarge);
  // Logged before the entries are drawn, as each of them becomes the last item in turn.
  log_last_item("art_anchor", {}, false);
  if (open) {
    for (std::size_t i = 0; i < kAnchorNames.size(); ++i) {
      const std::string name(kAnchorNames[i]);
      const bool current = i == static_cast<std::size_t>(anchor);
      if (ImGui::Selectable(name.c_str(), current)) anchor = static_cast<core::Anchor>(i);
      log_last_item(name, {}, current);
    }
    ImGui::EndCombo();
  }
  if (reset("art_anchor.reset", "Reset anchor to center")) anchor = core::Anchor::Center;
  ImGui::PopID();
}

void art_recolor_row(std::optional<core::Rgba8>& tint) {
  ImGui::PushID("art_recolor");
  bool on = tint.has_value();
  // Whether a tint is present is the checkbox's state. Switching it off discards the colour, so
  // switching it on again starts from white.
  if (checkbox("Recolor", on, "Off draws the artwork's own colors").changed) {
    if (on) {
      tint = kOpaqueWhite;
    } else {
      tint.reset();
    }
  }
  // Tested after the checkbox, so the colour button appears or goes in the frame of the click.
  if (tint) {
    ImGui::SameLine();
    float rgb[3] = {tint->r / 255.0f, tint->g / 255.0f, tint->b / 255.0f};
    if (ImGui::ColorEdit3("##tint", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
      // Truncates to a byte, so 0.5 gives 127; the clamp keeps the cast in range.
      auto byte = [](float v) { return static_cast<std::uint8_t>(std::trunc(std::clamp(v * 255.0f, 0.0f, 255.0f))); };
      *tint = core::Rgba8{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
    }
    log_last_item("art_tint", {}, false);
    if (reset("art_tint.reset", "Reset color to the art default")) tint = kOpaqueWhite;
  }
  ImGui::PopID();
}

void art_rows(core::ArtRef& art, std::optional<std::string_view> catalogue_name) {
  name_label(catalogue_name ? *catalogue_name : std::string_view("not in this build"));
  art_recolor_row(art.tint);
  art_anchor_picker(art.anchor);
}

void art_rows(core::ArtRef& art) {
  const assets::PackagedArt* entry = assets::packaged_art_lookup(art.id);
  art_rows(art, entry != nullptr ? std::optional(entry->name) : std::nullopt);
}

}  // namespace quarn::ui
