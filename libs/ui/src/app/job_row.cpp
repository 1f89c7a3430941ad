/*
 * Draws the status row: the status text or a drop hint, then a proxy bar, then the export bar with
 * its remaining time and a Cancel button. Progress is read afresh from the jobs on each call, and
 * nothing in them changes except the export's cancel token. The status text and bars are also
 * recorded in the item log.
 */
#include "quarn/ui/app/job_row.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/encode/export_job.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/export_row.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

const ImVec4 kHighlight{100.0f / 255.0f, 200.0f / 255.0f, 1.0f, 1.0f};

void progress_bar(float fraction, float width, const std::string& overlay, std::string_view hover = {}) {
  ImGui::ProgressBar(fraction, ImVec2(width, 0.0f), overlay.c_str());
  // A string_view need not end in a null character, so its length is passed along.
  if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  log_last_item(overlay, hover, false);
}

}  // namespace

// A job without a progress object counts as 0. NaN is tested separately because clamp would let it
// through.
float proxy_job_fraction(const ProxyJob& job) {
  if (!job.progress) return 0.0f;
  const float f = job.progress->read().fraction;
  return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

// Takes a fraction from 0 to 1: 0.426 reads "Building proxy 43%".
std::string proxy_bar_text(float fraction) { return fmt::format("Building proxy {:.0f}%", 100.0 * fraction); }

void show_job_progress(core::EditorState& edit, ViewState& view, JobState& jobs) {
  if (view.files_hovering && view.drop_hint) {
    ImGui::TextColored(kHighlight, "%s", view.drop_hint->c_str());
  } else {
    // Drawn unformatted, so a percent sign in a file name or error is shown as it is.
    ImGui::TextUnformatted(edit.status_line.c_str());
  }
  log_last_item("status_text", {}, false);

  if (!jobs.proxies.empty()) {
    // Several proxies may be building; the bar follows the first in the map.
    const float m = proxy_job_fraction(jobs.proxies.begin()->second);
    ImGui::SameLine();
    progress_bar(m, 150.0f, proxy_bar_text(m),
                 "Scrubbing and sped-up playback read the original file until this finishes, which is much slower. "
                 "Editing, playback at 1x and export are unaffected.");
  }

  if (jobs.export_job) {
    ExportJob& job = *jobs.export_job;
    // A default reading stands in while the job has no progress object.
    const encode::ExportProgress progress =
        job.export_progress ? job.export_progress->read() : encode::ExportProgress{};
    const ExportRowTexts row = export_row_texts(progress);
    ImGui::SameLine();
    progress_bar(row.fraction, 180.0f, row.bar);
    if (row.eta) {
      ImGui::SameLine();
      text(*row.eta);
    }
    ImGui::SameLine();
    // This only signals the job; its entry in jobs stays.
    if (small_button("Cancel").clicked) job.cancel.cancel();
  }
}

}  // namespace quarn::ui
