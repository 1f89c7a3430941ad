#pragma once
// What the status bar's job row shows of a running export: the bar's fill and text,
// and the time left once enough frames were written to estimate it.

#include <optional>
#include <string>

#include "quarn/encode/export_job.hpp"

namespace quarn::ui {

struct ExportRowTexts {
  float fraction = 0.0f;           // 0 while the total is 0
  std::string bar;                 // "{done}/{total}"
  std::optional<std::string> eta;  // "ETA {:.0f}s" after more than 7 frames
};

[[nodiscard]] ExportRowTexts export_row_texts(const encode::ExportProgress& progress);

}  // namespace quarn::ui
