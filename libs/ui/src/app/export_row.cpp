/*
 * Turns a progress reading into the export row's bar fraction, frame count and remaining time.
 */
#include "quarn/ui/app/export_row.hpp"

#include <chrono>

#include <fmt/core.h>

namespace quarn::ui {

ExportRowTexts export_row_texts(const encode::ExportProgress& progress) {
  ExportRowTexts row;
  const auto done = progress.frames_written;
  const auto total = progress.frame_count;
  row.fraction = total == 0 ? 0.0f : static_cast<float>(double(done) / double(total));
  row.bar = fmt::format("{}/{}", done, total);
  // Fewer frames than this give an estimate dominated by start-up.
  if (done > 7) {
    const double elapsed = std::chrono::duration<double>(progress.elapsed).count();
    // Average time per written frame times the frames left: 100 of 400 frames in 20 s gives 300 *
    // 20 / 100, "ETA 60s". The count left stays at zero when done passes total.
    const double left = double(total > done ? total - done : 0) * elapsed / double(done);
    row.eta = fmt::format("ETA {:.0f}s", left);
  }
  return row;
}

}  // namespace quarn::ui
