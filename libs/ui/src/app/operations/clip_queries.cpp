// The source time the playhead needs.
#include "quarn/ui/app/clip_queries.hpp"

#include <cmath>

#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

// The latest source time among the clips of this source under the playhead, over all tracks, or
// nothing when there is none.
std::optional<core::Time> source_time_at_playhead(const core::EditorState& edit, std::string_view source) {
  const auto& project = edit.project();
  const core::Sequence* seq = active_sequence(edit);
  if (seq == nullptr) return std::nullopt;
  const core::Time ph = edit.playhead;
  std::optional<core::Time> best;
  for (const core::Track& track : seq->tracks) {
    for (const core::Clip& clip : track.clips) {
      const core::MediaContent* m = clip.media();
      if (m == nullptr) continue;
      // The end is exclusive: on a cut only the incoming clip counts.
      if (!(clip.timeline_start <= ph) || !(ph < clip.timeline_start + clip.timeline_duration())) continue;
      const core::MediaItem* item = project.media_bin.get(m->source_id);
      // The caller may name the source by its media id or by its file path.
      if (m->source_id != source && (item == nullptr || item->file_path != source)) continue;
      core::Time t = m->src_in;
      if (!m->freeze_frame) {
        double speed = static_cast<double>(m->speed);
        if (!std::isfinite(speed) || speed <= 0.0) speed = 1.0;
        speed = std::clamp(speed, 0.01, 100.0);
        // With src_in at 5 s, speed 2 and the playhead 2 s into the clip, this gives 9 s. A freeze
        // frame stays at src_in.
        t = m->src_in + core::time_from_secs((ph - clip.timeline_start).as_secs_f64() * speed);
      }
      if (!best || *best < t) best = t;
    }
  }
  return best;
}

}  // namespace quarn::ui
