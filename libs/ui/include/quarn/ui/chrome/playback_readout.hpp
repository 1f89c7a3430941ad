#pragma once
// The Performance readout's playback lines: pictures due, shown and skipped since the
// window was opened, the frames drawn for them and the process's CPU time meanwhile.

#include <string>
#include <vector>

#include "quarn/ui/app/playback_pacing.hpp"

namespace quarn::ui {

// The lines as drawn, for tests: "  {} pictures due, {} shown, {} skipped" and
// "  {} draws in {:.1} s ({:.1} a second), CPU {:.2} s ({:.0}% of a core)".
[[nodiscard]] std::vector<std::string> playback_readout_lines(const PlaybackCounts& counts);
// Draws them under the heading "Playback", the skipped line in the warning colour
// when a picture was skipped.
void playback_readout_ui(const PlaybackCounts& counts);

}  // namespace quarn::ui
