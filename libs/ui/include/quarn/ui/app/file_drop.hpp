#pragma once
// Files dropped on the window: where they would land, and their import.

#include <filesystem>
#include <optional>
#include <vector>

#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/timeline/drop_target.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct ViewState;

[[nodiscard]] DropTarget drop_target_at(const core::EditorState& edit, const ViewState& view,
                                        std::optional<PointerPos> pointer);
void handle_file_drop(Editor& app, const std::vector<std::filesystem::path>& paths, std::optional<PointerPos> pointer);

}  // namespace quarn::ui
