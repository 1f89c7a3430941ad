/*
 * Helpers for an open document: a blank project, media paths resolved on this machine, session
 * state saved from the view and selection, markers, and a refit of clips to the sequence. They
 * change the objects passed in and commit nothing, so undo is up to the caller. Saving and
 * restoring a session are not symmetric, since the restore here covers the selection alone.
 */
#include "quarn/ui/app/document_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/core.h>

#include "quarn/core/edit/setters.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::ui {

namespace fs = std::filesystem;

// Adds no sequence; Editor::start pushes the first one itself.
core::Project new_project_document(std::string name) {
  core::Project p;
  p.schema_version = core::kCurrentSchemaVersion;
  p.name = std::move(name);
  return p;
}

void refresh_media_items(core::MediaBin& bin, const std::optional<fs::path>& project_dir) {
  for (auto& [id, item] : bin.items) {
    // Candidates come from the core's lexical normalisation, which keeps a ".." that
    // has nothing before it to remove.
    const std::vector<fs::path> candidates = item.resolve_path(project_dir);
    // Nothing to resolve against: the item keeps its stored paths.
    if (candidates.empty()) continue;
    // The first candidate that exists wins, so their order is their priority. The error_code
    // overload keeps an unreachable path from throwing.
    auto found = std::find_if(candidates.begin(), candidates.end(), [](const fs::path& p) {
      std::error_code ec;
      return fs::exists(fs::status(p, ec));
    });
    // Missing everywhere: the path against the project's folder is the one to
    // report and relink, never the stored relative text, which the process would
    // look up in its working folder.
    if (found == candidates.end()) found = candidates.begin();
    item.file_path = platform::to_display_text(found->native());
    // file_path now holds the resolved location, so the separate absolute path is dropped.
    item.absolute_path.reset();
  }
}

SessionState session_state_from_app(std::uint64_t seq_idx, core::Time playhead, const TimelineViewState& view,
                                    const Selection& selection) {
  SessionState s;
  s.seq_idx = seq_idx;
  s.playhead = playhead;
  s.pixels_per_second = view.pixels_per_second;
  s.scroll_x = view.scroll_x;
  s.scroll_y = view.scroll_y;
  s.track_height = view.track_height;
  s.show_opacity_bands = view.opacity_bands;
  // std::set<std::string> orders by bytes, shorter first on a common prefix.
  s.selected_clip_ids.assign(selection.clip_ids.begin(), selection.clip_ids.end());
  s.active_track_id = selection.active_track_id;
  return s;
}

// Building a set drops repeated ids and restores byte order, whatever order the session listed
// them in.
void collect_ids_into_set(const SessionState& session, Selection& selection) {
  selection.clip_ids = std::set<std::string>(session.selected_clip_ids.begin(), session.selected_clip_ids.end());
  selection.active_track_id = session.active_track_id;
}

// Ids count up from the number of markers plus one until a free one is found. With m1 and m3 left
// after a deletion, the count starts at m3, finds it taken and gives m4.
std::string add_marker(core::Sequence& seq, core::Time time, std::string name) {
  std::size_t n = seq.markers.size() + 1;
  auto taken = [&](const std::string& id) {
    return std::any_of(seq.markers.begin(), seq.markers.end(), [&](const core::Marker& m) { return m.id == id; });
  };
  std::string id = fmt::format("m{}", n);
  while (taken(id)) id = fmt::format("m{}", ++n);
  core::Marker marker;
  marker.id = id;
  marker.time = time;
  marker.name = std::move(name);
  marker.color = "#ffcc44";
  seq.markers.push_back(std::move(marker));
  // Stable, so a new marker lands after those already at the same time.
  std::stable_sort(seq.markers.begin(), seq.markers.end(),
                   [](const core::Marker& a, const core::Marker& b) { return a.time < b.time; });
  return id;
}

namespace {

bool finite_nonzero(float v) { return std::isfinite(v) && v != 0.0f; }

}  // namespace

// Crops each media clip on unlocked video tracks to the sequence's aspect and scales it to fill
// the frame; returns how many clips were changed. For 4:3 media in a 16:9 sequence the crop is
// 0.75 high at y 0.125, the fitted width is 0.75, both scales are 1.333 and the position comes to
// 0.
std::size_t fit_all_clips_to_sequence(core::Sequence& seq, const MediaSizes& sizes) {
  const auto& res = seq.target.resolution;
  // A height of zero is taken as 1 to avoid dividing by zero.
  const float s = static_cast<float>(res.width) / static_cast<float>(std::max<std::uint32_t>(res.height, 1));
  const bool s_ok = finite_nonzero(s);
  const float sc = std::fmax(s, 0.000001f);
  std::size_t count = 0;
  for (core::Track& track : seq.tracks) {
    if (track.kind != core::TrackKind::Video || track.locked) continue;
    // Checked first so that mut() is called only on tracks with a clip to change.
    bool any_media = std::any_of(track.clips.begin(), track.clips.end(), [](const core::Clip& c) { return c.media(); });
    if (!any_media) continue;
    for (core::Clip& clip : track.clips.mut()) {
      const core::MediaContent* media = clip.media();
      if (!media) continue;
      float m = 16.0f / 9.0f;
      if (auto it = sizes.find(media->source_id); it != sizes.end())
        m = static_cast<float>(it->second.first) / static_cast<float>(it->second.second);
      const bool m_ok = finite_nonzero(m);
      core::Rect crop{0.0f, 0.0f, 1.0f, 1.0f};
      if (std::isfinite(s) && std::isfinite(m)) {
        const float mc = std::fmax(m, 0.000001f);
        if (mc > sc) {
          const float h = sc / mc;
          crop = core::Rect{(1.0f - h) / 2.0f, 0.0f, h, 1.0f};
        } else {
          const float h = mc / sc;
          crop = core::Rect{0.0f, (1.0f - h) / 2.0f, 1.0f, h};
        }
      }
      const auto clamped = core::clamp_crop_rect(crop);
      // A crop the core refuses leaves the clip untouched and uncounted.
      if (!clamped) continue;
      float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
      // With a zero or non-finite aspect the factors stay 1 and the offsets 0.
      if (s_ok && m_ok) {
        if (m < s) {
          sx = m / s;
          ox = (1.0f - sx) / 2.0f;
        } else {
          sy = s / m;
          oy = (1.0f - sy) / 2.0f;
        }
      }
      const core::Rect& c = *clamped;
      const float zx = 1.0f / std::fmax(sx * c.width, 0.000001f);
      const float zy = 1.0f / std::fmax(sy * c.height, 0.000001f);
      // The terms are the crop's scaled left edge, the shift from scaling about the centre, and
      // the empty bar beside the fitted picture. Their negated sum moves the crop onto the frame.
      const float px = -(sx * zx * c.x + (1.0f - zx) * sx / 2.0f + ox);
      const float py = -(sy * zy * c.y + (1.0f - zy) * sy / 2.0f + oy);
      clip.crop = core::Animatable<core::Rect>::constant(c);
      // Sampled at time zero: a keyframed transform becomes a constant, and fields other than
      // position and scale keep their value from that moment.
      core::Transform t = clip.transform.value_at(core::Time{});
      t.position = {px, py};
      t.scale = {zx, zy};
      clip.transform = core::Animatable<core::Transform>::constant(t);
      ++count;
    }
  }
  return count;
}

}  // namespace quarn::ui
