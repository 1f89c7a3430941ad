#pragma once
// The font pickers of titles and caption styles: one list of choices (the default
// font, the packaged faces, then the installed ones), built on the first frame that
// shows a picker and kept for the run, and the "Font" row over a stored font path.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/assets/font_catalogue.hpp"
#include "quarn/ui/panes/widgets/font_choices.hpp"

namespace quarn::ui {

// A face of the picker's list (the toolkit's FontFace names its own faces).
struct ListedFontFace {
  std::string family;
  std::string style;
  // A packaged face, or the file of an installed one.
  std::variant<const assets::PackagedFont*, std::filesystem::path> source;
};

// The family alone when the style is "regular" in any letter case, else "family style".
[[nodiscard]] std::string font_display_name(std::string_view family, std::string_view style);
[[nodiscard]] std::string font_display_name(const ListedFontFace& face);
// The packaged faces in catalogue order, then the installed ones (system_font_faces).
[[nodiscard]] std::vector<ListedFontFace> installed_font_list();
// Builds the list once: "Default (Inter)", then each face, packaged ones with
// " (bundled)" and the path "quarn:{id}", installed ones with their file path.
void font_choice_list(FontChoiceList& list);
// "Missing: {}" with the text after the last "/" or "\" of a stored path.
[[nodiscard]] std::string missing_font_text(std::string_view stored_path);

// The "Font" row: selects the choice whose path equals the stored one byte for byte
// (the default entry for none); a path the list lacks shows as missing and stays
// stored until another entry or the reset is picked.
void font_picker(std::string_view id, const FontChoiceList& list, std::optional<std::string>& stored_path);
// The row itself over the choices [first, end); true when the index changed.
bool font_combo_row(std::string_view label, std::string_view id, std::size_t& index, std::size_t default_index,
                    std::size_t first, std::size_t end, std::span<const FontChoice> choices,
                    std::string_view stored_path);

}  // namespace quarn::ui
