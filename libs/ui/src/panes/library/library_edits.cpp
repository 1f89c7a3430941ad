// The Library's edits: an art clip or a packaged sound added at the playhead, each
// one undo step.
#include <algorithm>

#include <fmt/format.h>

#include "quarn/assets/art_catalogue.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ingest/packaged_sounds.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/audio_sources.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/panes/library/library_pane.hpp"

namespace quarn::ui {

// Both checks come before the edit: unknown art sets the status line, while a missing active
// sequence returns silently. Neither touches the document.
void add_art_clip(core::EditorState& edit, DocumentState& document, std::string_view art_id, core::Time duration) {
  const assets::PackagedArt* art = assets::packaged_art_lookup(art_id);
  if (art == nullptr) {
    edit.status_line = fmt::format("Art '{}' is not in this build", art_id);
    return;
  }
  if (active_sequence(edit) == nullptr) return;
  const core::Time start = edit.playhead;
  const std::optional<std::string> preferred = document.active_track_id;
  // Declared outside the callback because the selection needs the new clip's id after the commit.
  std::string id;
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    // The active track is passed as a preference only; the track to use is chosen for the whole
    // span from start for duration.
    const std::size_t track = core::video_track_for_span(seq, preferred, start, duration);
    id = seq.fresh_clip_id("art");
    core::ArtRef ref{std::string(art_id), core::Anchor::Center, core::Rgba8{255, 255, 255, 255}};
    auto& clips = seq.tracks[track].clips.mut();
    clips.push_back(core::Clip::generated(id, core::ArtContent{std::move(ref), duration}, start));
    // The clip is appended and then sorted into place by start time. Because the sort is stable, a
    // clip that starts at the same time as existing ones lands after them.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const core::Clip& a, const core::Clip& b) { return a.timeline_start < b.timeline_start; });
  });
  // Replaces the previous selection, leaving just the added clip selected.
  edit.selection = {id};
  edit.status_line = fmt::format("Added '{}' at the playhead", art->name);
}

namespace {

void add_sound(Editor& app, const ingest::PackagedSound& sound) {
  // The id is derived from the sound's own, so "pop" always becomes "builtin-pop" and adding the
  // same sound again refers to the same media id.
  const std::string media_id = fmt::format("builtin-{}", sound.id);
  // Loading comes before the project is copied, so a failure ends in a status message with no undo
  // step. It also supplies the duration the media item needs.
  auto loaded = load_packaged_sound(app, media_id, sound);
  if (!loaded) {
    app.edit.status_line =
        log::report_failure_display(fmt::format("Could not load '{}'", sound.name), loaded.error().message());
    return;
  }
  if (app.active_sequence() == nullptr) return;
  core::MediaItem item;
  item.id = media_id;
  item.duration = *loaded;
  item.has_video = false;
  item.has_audio = true;
  item.origin = core::MediaOrigin::builtin(std::string(sound.id));
  const core::Time start = app.edit.playhead;
  // The media item and its placement go into one copy and are committed together, so a single undo
  // takes back both.
  core::Project next = app.project();
  next.media_bin.insert(item);
  if (core::Sequence* seq = app.active_sequence_in(next)) {
    // The ids of the placed clips are collected because the call asks for them, then dropped;
    // unlike adding art, this leaves the selection alone.
    std::vector<std::string> placed;
    (void)place_media_on_lanes(*seq, item, start, 1.0f, placed);
  }
  core::commit_edit(app.edit, std::move(next));
  app.edit.status_line = fmt::format("Added '{}' at the playhead", sound.name);
}

}  // namespace

// Looks the sound up by id and reports an unknown one; the overload below takes a sound already at
// hand and skips the lookup.
void add_sound_clip(Editor& app, std::string_view sound_id) {
  const auto sound = ingest::packaged_sound_lookup(sound_id);
  if (!sound) {
    app.edit.status_line = fmt::format("Sound effect '{}' is not in this build", sound_id);
    return;
  }
  add_sound(app, *sound);
}

void add_sound_clip(Editor& app, const ingest::PackagedSound& sound) { add_sound(app, sound); }

}  // namespace quarn::ui
