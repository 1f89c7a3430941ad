// The edits the Titles & Art pane commits outside its controls: a new title, an image
// imported to the playhead, a clip replaced by its edited copy, and the rules of
// its rows.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quarn/assets/art_catalogue.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/panes/titles/titles_pane.hpp"

namespace quarn::ui {

namespace {
// Used both to look for room on a track and as the new clip's length, so the space searched and
// the space filled agree.
constexpr core::Time kTitleLength{5, 1};
}  // namespace

// Does nothing without an active sequence. The track and the id are both chosen inside the edit,
// from the sequence being changed; the id is carried out of the callback so that the new clip can
// be selected once the commit returns.
void add_title_clip(core::EditorState& edit, DocumentState& document) {
  if (active_sequence(edit) == nullptr) return;
  const core::Time start = edit.playhead;
  const std::optional<std::string> preferred = document.active_track_id;
  std::string id;
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    const std::size_t track = core::video_track_for_span(seq, preferred, start, kTitleLength);
    id = seq.fresh_clip_id("title");
    core::Title title{.text = "Title",
                      .font_size = 64.0f,
                      .color = {255, 255, 255, 255},
                      .outline_px = 2.0f,
                      .outline_color = {0, 0, 0, 255},
                      .anchor = core::Anchor::Center,
                      .font_path = std::nullopt,
                      .kind = core::OverlayKind::text()};
    core::Clip clip = core::Clip::generated(id, core::TitleContent{std::move(title), kTitleLength}, start);
    auto& clips = seq.tracks[track].clips.mut();
    clips.push_back(std::move(clip));
    // Keeps the track ordered by start time. The sort is stable and the new clip was pushed last,
    // so it lands after a clip that starts at the same time.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const core::Clip& a, const core::Clip& b) { return a.timeline_start < b.timeline_start; });
  });
  edit.selection = {id};
  edit.status_line = "Added title clip at playhead";
}

void add_image_at_playhead(core::EditorState& edit, MediaState& media, JobState& jobs, platform::FileDialogs& dialogs) {
  auto chosen = dialogs.open_file("Add Image", media_file_dialog(), std::nullopt);
  if (!chosen) {
    edit.status_line = log::report_failure_display("Import failed", chosen.error().message());
    return;
  }
  // The result has two layers: the outer one holds a dialog failure, the inner one is empty when
  // no file was picked, which leaves the status line as it was.
  if (!*chosen) return;
  auto started = start_import_batch(edit, media, jobs, {**chosen}, ImportPlacement::at_time(edit.playhead));
  if (!started) edit.status_line = log::report_failure_display("Import failed", started.error().message());
}

// Overwrites the first clip with this id, wherever it sits, and stops. An index past the end or an
// unknown id changes nothing. The clip keeps its place in the track without a new sort, so the
// edited copy should keep its start time.
void replace_clip_by_id(std::string_view clip_id, core::Clip edited, std::size_t sequence,
                        std::vector<core::Sequence>& sequences) {
  if (sequence >= sequences.size()) return;
  for (core::Track& track : sequences[sequence].tracks) {
    for (core::Clip& clip : track.clips.mut()) {
      if (clip.id == clip_id) {
        clip = std::move(edited);
        return;
      }
    }
  }
}

// Art and stills whose source can't be found fall back to their stored id with a note, so the row
// still says what is absent. A title's text comes back as typed, possibly empty, and a clip of
// another kind gives an empty string.
std::string generated_clip_label(const core::Clip& clip, const core::MediaBin& bin) {
  if (const auto* title = std::get_if<core::TitleContent>(&clip.content)) return title->title.text;
  if (const auto* art = std::get_if<core::ArtContent>(&clip.content)) {
    if (const assets::PackagedArt* entry = assets::packaged_art_lookup(art->art.id)) return std::string(entry->name);
    return fmt::format("{} (not in this build)", art->art.id);
  }
  if (const auto* still = std::get_if<core::StillContent>(&clip.content)) {
    if (const core::MediaItem* item = bin.get(still->still.source_id)) return media_display_name(*item);
    return fmt::format("{} (missing)", still->still.source_id);
  }
  return {};
}

float title_outline_max(float font_size) { return std::min(std::max(font_size, 1.0f) * 0.42f * 32.0f / 64.0f, 8.0f); }

// Truncates instead of rounding, so 0.5 becomes 127.5 and then 127. The clamp must come before the
// cast, since converting a float outside the byte's range is undefined.
std::uint8_t title_colour_byte(float component) {
  return static_cast<std::uint8_t>(std::trunc(std::clamp(component * 255.0f, 0.0f, 255.0f)));
}

}  // namespace quarn::ui
