#pragma once
// What the editor has selected: clip ids and the track that edits and imports aim
// at. The timeline reads it, the application keeps it in the document state.

#include <optional>
#include <set>
#include <string>

namespace quarn::ui {

struct Selection {
  std::set<std::string> clip_ids;
  std::optional<std::string> active_track_id;
  friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace quarn::ui
