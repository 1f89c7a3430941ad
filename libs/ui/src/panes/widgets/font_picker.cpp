/*
 * Builds the list of font choices and translates between a row of it and the path a document
 * stores. font_choice_list fills the list once: a default row without a path, then packaged faces,
 * then installed ones. font_picker finds the row for the stored path, lets font_combo_row change
 * the index, and writes the chosen row's path back. An index equal to the number of choices stands
 * for a stored path that no row has; it is shown as missing and kept until the user picks or
 * resets.
 */
#include "quarn/ui/panes/widgets/font_picker.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/assets/system_fonts.hpp"
#include "quarn/platform/ascii.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/panes/widgets/wrapping.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {

// A regular face goes by its family name alone; a style such as Bold is appended after a space.
std::string font_display_name(std::string_view family, std::string_view style) {
  if (platform::equals_ascii_lower(style, "regular")) return std::string(family);
  return fmt::format("{} {}", family, style);
}

std::string font_display_name(const ListedFontFace& face) { return font_display_name(face.family, face.style); }

std::vector<ListedFontFace> installed_font_list() {
  std::vector<ListedFontFace> out;
  for (const assets::PackagedFont& f : assets::packaged_font_catalogue()) {
    // Holds a pointer to the catalogue's own entry, so that entry must outlive the list. The kind
    // of source is what later tells packaged faces from installed ones.
    out.push_back({std::string(f.family), std::string(f.style), &f});
  }
  for (assets::InstalledFont& f : assets::system_font_faces()) {
    out.push_back({std::move(f.family), std::move(f.style), std::move(f.path)});
  }
  return out;
}

void font_choice_list(FontChoiceList& list) {
  if (list.built) return;
  // Set first: a walk that finds nothing still counts as done.
  list.built = true;
  list.choices.clear();
  // Must stay at index 0: font_picker names that index as the reset target, and an unset path
  // matches this row.
  list.choices.push_back({fmt::format("Default ({})", assets::default_packaged_font().family), std::nullopt});
  for (const ListedFontFace& face : installed_font_list()) {
    if (const auto* packaged = std::get_if<const assets::PackagedFont*>(&face.source)) {
      // A packaged face is stored by its id behind a prefix, an installed one by its file path.
      list.choices.push_back({font_display_name(face) + " (bundled)", fmt::format("quarn:{}", (*packaged)->id)});
    } else {
      // Scanned paths are checked to be UTF-8; names from a name table are decoded.
      list.choices.push_back(
          {platform::to_display_text(font_display_name(face)), std::get<std::filesystem::path>(face.source).string()});
    }
  }
}

std::string missing_font_text(std::string_view stored_path) {
  // Cuts at either kind of slash, so a path written on another system still shrinks to its file
  // name: both "fonts/a.ttf" and "fonts\a.ttf" give "Missing: a.ttf".
  const std::size_t cut = stored_path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? stored_path : stored_path.substr(cut + 1);
  return fmt::format("Missing: {}", platform::to_display_text(name));
}

// Draws the rows from first up to end and returns true if the index ends up different, so picking
// the current row reports nothing. The index may lie past the choices, in which case the missing
// text is shown.
bool font_combo_row(std::string_view label, std::string_view id, std::size_t& index, std::size_t default_index,
                    std::size_t first, std::size_t end, std::span<const FontChoice> choices,
                    std::string_view stored_path) {
  const std::size_t entry = index;
  const auto name_at = [&](std::size_t i) {
    return i < choices.size() ? choices[i].name : missing_font_text(stored_path);
  };
  const std::string current = name_at(index);
  const std::string fallback = name_at(default_index);
  const float combo_gap = 2.0f * ImGui::GetStyle().FramePadding.x + ImGui::GetStyle().ItemInnerSpacing.x;
  PropertyRow row(label, combo_width_for(current) + combo_gap + ImGui::GetStyle().ItemSpacing.x + kRowResetWidth,
                  fmt::format("Reset {} to {}", label, fallback));
  const float combo_width = row.columns.stacked ? row.width : std::max(std::max(row.width, 60.0f) - combo_gap, 48.0f);
  if (begin_wrapping_combo(id, current, combo_width)) {
    for (std::size_t i = first; i < std::min(end, choices.size()); ++i) {
      // Faces can share a display name, so the position gives each row its identity.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(choices[i].name.c_str(), i == index) && i != index) index = i;
      log_last_item(choices[i].name, {}, i == index);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Comes after the list, so a reset wins over a pick made in the same frame.
  if (row.reset()) index = default_index;
  return index != entry;
}

void font_picker(std::string_view id, const FontChoiceList& list, std::optional<std::string>& stored_path) {
  const std::vector<FontChoice>& choices = list.choices;
  std::size_t index = choices.size();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].path == stored_path) {
      index = i;
      break;
    }
  }
  // Without a change the stored path is not written, so a font missing on this machine stays in
  // the document.
  if (!font_combo_row("Font", id, index, 0, 0, choices.size(), choices, stored_path.value_or(""))) return;
  stored_path = index < choices.size() ? choices[index].path : std::nullopt;
}

}  // namespace quarn::ui
