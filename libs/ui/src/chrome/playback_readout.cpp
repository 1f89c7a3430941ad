/*
 * Formats playback counts into two lines, pictures first and then draws with CPU time, and draws
 * them by that index, the first in orange once a picture was skipped.
 */
#include "quarn/ui/chrome/playback_readout.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace quarn::ui {

std::vector<std::string> playback_readout_lines(const PlaybackCounts& c) {
  const double secs = std::chrono::duration<double>(c.playing).count();
  const double cpu = std::chrono::duration<double>(c.cpu).count();
  // With no playing time both figures are 0 instead of a division by zero. 300 draws in 5 s with 1
  // s of CPU give 60.0 a second and 20%.
  const double rate = secs > 0.0 ? static_cast<double>(c.draws) / secs : 0.0;
  const double share = secs > 0.0 ? cpu / secs * 100.0 : 0.0;
  return {
      fmt::format("  {} pictures due, {} shown, {} skipped", c.due(), c.shown, c.skipped),
      fmt::format("  {} draws in {:.1f} s ({:.1f} a second), CPU {:.2f} s ({:.0f}% of a core)", c.draws, secs, rate,
                  cpu, share),
  };
}

void playback_readout_ui(const PlaybackCounts& counts) {
  ImGui::TextUnformatted("Playback");
  const std::vector<std::string> lines = playback_readout_lines(counts);
  // The warning orange of the dark theme.
  if (counts.skipped > 0) {
    ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "%s", lines[0].c_str());
  } else {
    ImGui::TextUnformatted(lines[0].c_str());
  }
  ImGui::TextUnformatted(lines[1].c_str());
}

}  // namespace quarn::ui
