#pragma once
// Questions about the clips of the active sequence.

#include <optional>
#include <string_view>

#include "quarn/core/value/time.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

// The greatest source time that a clip under the playhead needs of this source
// (its media id or file path); none when no clip plays it.
[[nodiscard]] std::optional<core::Time> source_time_at_playhead(const core::EditorState& edit, std::string_view source);

}  // namespace quarn::ui
