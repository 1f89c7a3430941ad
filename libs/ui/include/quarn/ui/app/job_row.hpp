#pragma once
// The status bar's one row: the status text (or the highlighted drop hint), the
// running proxy transcode's bar, and the running export's bar, estimate and Cancel.

#include <string>

#include "quarn/ui/app/jobs.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct ViewState;
struct JobState;

// The share of its chunk that a proxy job has encoded, in [0, 1].
[[nodiscard]] float proxy_job_fraction(const ProxyJob& job);
// "Building proxy {:.0}%" of 100 x fraction.
[[nodiscard]] std::string proxy_bar_text(float fraction);

// Drawn by the frame loop inside the "status" panel every frame.
void show_job_progress(core::EditorState& edit, ViewState& view, JobState& jobs);

}  // namespace quarn::ui
