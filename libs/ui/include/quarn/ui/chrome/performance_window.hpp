#pragma once
// The "Performance" window's readout: the frame decoder's counters with the histogram
// of the time the preview takes to settle on the exact frame after a move, the audio
// output's callback statistics, and "Reset counters".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "quarn/ui/app/audio_output.hpp"
#include "quarn/video/async_source.hpp"

namespace quarn::ui {

struct Editor;

inline constexpr float kPerformanceWindowWidth = 340.0f;
inline constexpr std::size_t kSettleBarWidth = 24;
// The warning text of the dark theme.
inline constexpr ImU32 kWarningText = IM_COL32(255, 153, 51, 255);

// instant, ≤1f, ≤2f, ≤4f, ≤8f, ≤20f, worse: each upper bound in frames at 60 Hz.
[[nodiscard]] std::array<std::string, 7> settle_bucket_labels();

// The histogram's lines as drawn: the header "{title}  ({n} samples, worst {:.1} ms)",
// then "  nothing recorded yet" without samples, else one row per bucket.
[[nodiscard]] std::vector<std::string> settle_histogram_lines(std::string_view title,
                                                              const std::array<std::uint64_t, 7>& buckets,
                                                              std::uint64_t worst_us);
// Draws them: the header strong, the rows in the monospace face.
void settle_histogram_rows(std::string_view title, const std::array<std::uint64_t, 7>& buckets, std::uint64_t worst_us);

// The Audio part's two lines, and whether the first is a warning (an underrun).
struct AudioReadout {
  std::string callbacks, timing;
  bool warn = false;
};
[[nodiscard]] AudioReadout audio_readout_lines(const AudioOutputStats& stats);

// The readout from the counters of this frame; "Reset counters" resets `decoder`'s.
void diagnostics_readout_ui(const video::FrameSourceStats& counters, const std::optional<AudioOutputStats>& audio,
                            video::AsyncFrameSource* decoder);

// The floating window, while the diagnostics flag is set; its close button clears it.
void performance_window(Editor& app);

}  // namespace quarn::ui
