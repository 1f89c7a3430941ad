#pragma once
// The nine-anchor alignment grid of the Inspector.

#include <array>
#include <optional>

#include "quarn/core/edit/commands.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::ui {

struct AlignInputs {
  core::Rect fitted;                 // the picture fitted into the frame, frame units
  std::array<float, 2> scale{1, 1};  // the clip's scale
  core::Rect crop;                   // fractions of the picture
};

// Horizontal and vertical fractions of an anchor (0 left/top, 0.5 centre, 1 right/bottom).
std::array<float, 2> anchor_fractions(core::Anchor anchor) noexcept;
// The position that puts the visible part of the picture flush with the anchor.
std::array<float, 2> align_position(const AlignInputs& in, core::Anchor anchor) noexcept;

// One row of three anchor buttons; the position of the clicked one, if any.
std::optional<std::array<float, 2>> align_row(const AlignInputs& in, std::array<core::Anchor, 3> anchors);
// The 3 x 3 grid; a click moves the selected clips through the edit commands.
void align_grid(core::EditorState& edit, const AlignInputs& in);

}  // namespace quarn::ui
