// Counting the pictures that playback showed and skipped, frame by frame.
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/playback_pacing.hpp"

namespace quarn::ui {

core::FrameRate playback_rate(const core::Sequence* seq) {
  if (seq != nullptr) {
    const core::FrameRate fps = seq->target.fps;
    if (fps.num != 0 && fps.den != 0) return fps;
  }
  return core::FrameRate{30, 1};
}

void tally_playback(core::EditorState& edit, Transport& transport, DecodingState& decoding) {
  PlaybackPacing& p = decoding.pacing;
  const Transport& t = transport;
  const core::FrameRate rate = playback_rate(active_sequence(edit));
  const auto wall = t.now();
  const auto cpu = process_cpu_time();
  // Between the last frame and this one's clock advance (a key), or after it (a
  // click on the ruler), something other than the clock moved the playhead.
  const bool jumped_before = p.left_at && *p.left_at != p.advanced_from;
  const bool jumped_after = t.edit.playhead != p.advanced_to;
  const bool counting = t.edit.transport == ShuttleState::Playing;
  if (p.tally.running() && (!counting || jumped_before || jumped_after)) {
    const core::Time left = jumped_before ? *p.left_at : jumped_after ? p.advanced_to : t.edit.playhead;
    p.tally.interrupt(picture_at(left, rate));
  }
  if (counting) {
    if (p.tally.running() && p.last_wall && p.last_cpu) p.tally.add_time(wall - *p.last_wall, cpu - *p.last_cpu);
    p.tally.on_frame(picture_at(t.edit.playhead, rate), p.shown_playhead == t.edit.playhead);
  }
  p.last_wall = wall;
  p.last_cpu = cpu;
  p.left_at = t.edit.playhead;
}

}  // namespace quarn::ui
