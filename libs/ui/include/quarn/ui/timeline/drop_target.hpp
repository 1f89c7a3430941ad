#pragma once
// Where files dropped on the window land: the timeline shows the marker, the
// application imports there.

#include "quarn/core/value/time.hpp"

namespace quarn::ui {

struct DropTarget {
  enum class Kind { AppendToEnd, InsertAt, MediaBinOnly } kind = Kind::AppendToEnd;
  core::Time at;  // for InsertAt
  friend bool operator==(const DropTarget&, const DropTarget&) = default;
};

}  // namespace quarn::ui
