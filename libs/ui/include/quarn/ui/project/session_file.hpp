#pragma once
// The per-project session file: "{key}.json" in the sessions folder, holding how the
// project was last looked at. Every failure is silent: a missing or broken file
// restores nothing, a failed write leaves the previous file.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/json/value.hpp"
#include "quarn/ui/app/document_helpers.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct DocumentState;
struct ViewState;

inline constexpr std::size_t kMaxSessionFiles = 50;

// The record as written: an object with all nine keys, non-finite floats as null.
std::string session_state_json(const SessionState& state);
[[nodiscard]] std::expected<SessionState, core::json::ReadError> read_session_state_json(std::string_view text);

// Writes "{key}.json", then keeps the 50 newest plain files of the folder.
void write_session_state_file(const std::filesystem::path& sessions_dir, const std::string& key,
                              const SessionState& state);
// Deletes all but the `keep` newest plain files (by modification time; folders and
// symbolic links are never touched).
void trim_folder_to_newest(const std::filesystem::path& folder, std::size_t keep);
std::optional<SessionState> restore_session_state(const std::filesystem::path& sessions_dir, const std::string& key);

// Applies a restored record to the view, the selection and the playhead, with the
// clamps of each value.
void apply_session_state(core::EditorState& edit, DocumentState& document, ViewState& view, const SessionState& state);

}  // namespace quarn::ui
