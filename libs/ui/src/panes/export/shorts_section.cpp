// The Shorts & Sequences section: a vertical Short from the In/Out span, and the
// choice of the active sequence once there are two or more.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/edit/shorts.hpp"
#include "quarn/ui/app/document_helpers.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/export/export_pane.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/panes/widgets/wrapping.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "sections.hpp"

namespace quarn::ui {
namespace {

// Compares ids exactly over the whole project. make_short_from_in_out calls it for one candidate
// after another until an id is free.
bool sequence_id_taken(const core::Project& project, const std::string& id) {
  return std::any_of(project.sequences.begin(), project.sequences.end(),
                     [&](const core::Sequence& s) { return s.id == id; });
}

}  // namespace

// Sets editor state directly, with no commit, so the document itself does not change. The index
// must already name a sequence in the project, as nothing here checks it. The selection holds clip
// ids of the sequence being left, so it is cleared, and the playhead goes back to zero. Audio is
// resynced last, once the new sequence and playhead are in place.
void switch_active_sequence(Editor& app, std::size_t index) {
  app.edit.active_sequence = index;
  app.edit.selection.clear();
  app.edit.playhead = core::Time::ZERO;
  resync_audio(app);
}

void make_short_from_in_out(Editor& app) {
  const std::optional<core::TimeRange> range = time_range_from_in_out(app.transport);
  if (!range) {
    app.edit.status_line = "Set in and out points first (I / O)";
    return;
  }
  // A reference to the live project, so the id search and the index below must read it before the
  // commit adds the new sequence.
  const core::Project& project = app.project();
  const core::Sequence* active = app.active_sequence();
  if (active == nullptr) return;
  const core::Sequence source = *active;
  // The sequence count names the Short; a file may already hold that id, and two
  // sequences must never share one.
  std::size_t n = project.sequences.size();
  while (sequence_id_taken(project, fmt::format("short{}", n))) ++n;
  // Only the resolution of the copied target changes, so the Short keeps the source's other target
  // settings. The status text below spells out 1080x1920 again and has to change along with it.
  core::RenderTarget target = source.target;
  target.resolution = core::Resolution{1080, 1920};
  core::Sequence short_seq =
      core::make_short_from_range(source, *range, fmt::format("short{}", n), fmt::format("Short {}", n), target);
  // Runs on the local copy before the commit, so the Short enters the document already filled and
  // one commit covers both steps.
  fill_frame_in_sequence(short_seq, app.media.picture_sizes);

  // The new sequence is appended, so the size before the commit is its index. With two sequences
  // the index is 2 and the first id tried is short2; if that is taken, the id becomes short3 while
  // the index stays 2.
  const std::size_t index = project.sequences.size();
  commit_pane_edit(app.edit, GestureStep::Commit,
                   [&](core::Project& p) { p.sequences.push_back(std::move(short_seq)); });
  // The range was copied out above, so its duration can still be reported after the points are
  // cleared.
  app.edit.in_point.reset();
  app.edit.out_point.reset();
  // Has to follow the commit, because the index names nothing until the sequence is in the
  // project.
  switch_active_sequence(app, index);
  app.edit.status_line = fmt::format("Created Short {} ({:.1f}s, 1080x1920)", n, range->duration.as_secs_f64());
}

void active_sequence_row(const std::vector<std::pair<std::size_t, std::string>>& sequences, Editor& app) {
  const float row = std::floor(ImGui::GetContentRegionAvail().x);
  const float s = ImGui::GetStyle().ItemSpacing.x;
  // The widest name plus spacing on both sides sets the column width, with 40 as the floor.
  float need = 40.0f;
  for (const auto& [index, name] : sequences) need = std::max(need, text_width(name) + 2.0f * s);
  ImGui::PushID("Active");
  // Beside the label while every name fits there on one line, else below it.
  const float all = static_cast<float>(sequences.size()) * (need + s) - s;
  const RowColumns columns = row_columns(row, text_width("Active"), all, s);
  row_label("Active", columns.label);
  if (!columns.stacked) ImGui::SameLine();
  const float left = columns.stacked ? row : std::max(row - columns.label - s, 0.0f);
  // The click is only remembered inside the loop. Switching at once would change which name counts
  // as selected halfway through drawing the row.
  std::optional<std::size_t> clicked;
  std::size_t i = 0;
  // Each entry is the number of names on one line, and i runs on across lines. Five names laid out
  // as 3 and 2 give i 0 to 2, then 3 and 4. Widths are split afresh for each line.
  for (const std::size_t count : columns_per_line(left, sequences.size(), need, s)) {
    const auto widths = split_width(left, count, s, 40.0f);
    for (std::size_t c = 0; c < count; ++c, ++i) {
      const auto& [index, name] = sequences[i];
      if (c > 0) ImGui::SameLine();
      // ImGui derives an item's id from its label, so two sequences with the same name would clash
      // without the index in the id stack.
      ImGui::PushID(static_cast<int>(index));
      const bool selected = index == app.edit.active_sequence;
      if (ImGui::Selectable(name.c_str(), selected, 0, ImVec2(widths[c], 20.0f))) clicked = index;
      log_last_item(name, {}, selected);
      ImGui::PopID();
    }
  }
  ImGui::PopID();
  if (clicked) switch_active_sequence(app, *clicked);
}

void shorts_section(Editor& app) {
  const bool has_range = time_range_from_in_out(app.transport).has_value();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginDisabled(!has_range);
  const Response r = wrapping_button("Make 9:16 short from range", width, 22.0f,
                                     has_range ? "Copies the marked span into a new vertical sequence"
                                               : "Mark in and out points on the timeline first");
  ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered unless this flag is given, and the hint is needed
  // exactly when the button is disabled.
  if (!has_range && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("Mark in and out points on the timeline first");
  }
  if (r.clicked) make_short_from_in_out(app);

  // Read after the button is handled, so a Short made in this frame already counts here and
  // appears in the row below.
  const auto& seqs = app.project().sequences;
  if (seqs.size() < 2) return;
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Each name travels with its index in the project, which is what a click hands to
  // switch_active_sequence.
  std::vector<std::pair<std::size_t, std::string>> list;
  for (std::size_t i = 0; i < seqs.size(); ++i) list.emplace_back(i, seqs[i].name);
  active_sequence_row(list, app);
}

}  // namespace quarn::ui
