#pragma once
// The rows of an art clip in the Titles & Art pane: its name, the recolour row and the
// anchor picker. They edit the clip's art reference in place; the caller compares it
// before and after and commits.

#include <array>
#include <optional>
#include <string_view>

#include "quarn/core/document/clip.hpp"

namespace quarn::ui {

// The nine anchors' names, in anchor order: "Top left" ... "Bottom right".
[[nodiscard]] std::string_view anchor_display_name(core::Anchor anchor) noexcept;

// The art's name from the packaged art catalogue (none when the id is not in it,
// shown as "not in this build"), then the recolour row and the anchor picker.
void art_rows(core::ArtRef& art, std::optional<std::string_view> catalogue_name);
// The same with the name looked up in the packaged art catalogue.
void art_rows(core::ArtRef& art);
void art_anchor_picker(core::Anchor& anchor);
// "Recolor" ticked while a tint is set; toggling sets or clears it and makes its
// colour opaque white. The colour button keeps the alpha at 255.
void art_recolor_row(std::optional<core::Rgba8>& tint);

}  // namespace quarn::ui
