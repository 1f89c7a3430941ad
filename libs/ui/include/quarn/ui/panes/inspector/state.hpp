#pragma once
// What the Inspector keeps between frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "quarn/core/edit/move.hpp"
#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

// The selected clips as last read from the document, and what they were read from.
// The sections read the selection again after every row (a row may have written), and
// each read walks every clip of the sequence; between changes of the document or the
// selection the clips are the same.
struct InspectorSelectionCache {
  bool valid = false;
  std::uint64_t history = 0;   // UndoHistory::id
  std::uint64_t revision = 0;  // UndoHistory::revision
  std::size_t sequence = 0;
  std::set<std::string> selection;
  std::vector<core::ClipboardEntry> clips;
};

struct InspectorPaneState {
  // The drag in progress on a row, and the scale its locked Scale field started
  // from: typing "100" passes through 1 % and 10 %, which must not compound.
  GestureTracker gesture;
  std::array<float, 2> scale_from{1.0f, 1.0f};
  InspectorSelectionCache selection;
};

}  // namespace quarn::ui
