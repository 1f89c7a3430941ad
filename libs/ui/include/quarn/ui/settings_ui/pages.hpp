#pragma once
// The pages of the Settings window, one per section; each draws under the section's
// heading and hint.

#include <chrono>
#include <cstdint>

#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::ui {

struct Editor;

void playback_page_ui(Editor& app);
// Sends the decorations and maximise commands through `input.commands`.
void window_page_ui(Editor& app, const FrameInput& input);
void cache_page_ui(Editor& app);
void updates_page_ui(Editor& app);
// A link that cannot be handed to the desktop says why on the status line.
void legal_page_ui(Editor& app);

// The Cache page's "In use" figure: measured again when never measured, or when a
// whole second has passed since (a clock that went back counts as no time passed).
std::uint64_t cache_usage_for_page(Editor& app, std::chrono::steady_clock::time_point now);

// Where the Legal page sends notices and data requests: a reserved example domain.
inline constexpr const char* kLegalContact = "notices@quarn.example";

}  // namespace quarn::ui
