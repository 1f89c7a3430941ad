#pragma once
// The pages of the Settings window, one per section; each draws under the section's
// heading and hint.

#include <chrono>
#include <cstdint>

#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct JobState;
struct MediaState;
struct ViewState;

void playback_page_ui(Editor& app);
// Sends the decorations and maximise commands through `input.commands`.
void window_page_ui(core::EditorState& edit, ViewState& view, const FrameInput& input);
void cache_page_ui(Editor& app);
void updates_page_ui(JobState& jobs, ViewState& view);
// A link that cannot be handed to the desktop says why on the status line.
void legal_page_ui(core::EditorState& edit);

// The Cache page's "In use" figure: the last measurement, which runs on a worker;
// a new one starts when none was made, or when a whole second has passed since the
// last one started (a clock that went back counts as no time passed), unless one runs.
std::uint64_t cache_usage_for_page(JobState& jobs, MediaState& media, std::chrono::steady_clock::time_point now);

// Where the Legal page sends notices and data requests: a reserved example domain.
inline constexpr const char* kLegalContact = "notices@quarn.example";

}  // namespace quarn::ui
