/*
 * Pauses playback while the ruler is dragged, remembers what was running, and puts it back
 * afterwards. follow_ruler_scrub marks the scrub active and takes the starting playhead;
 * update_scrub_speed does nothing until then, and afterwards turns playhead movement into a
 * smoothed speed for the audio output. Both share the scrub fields of the tab state.
 */
#include "scrub.hpp"

#include <algorithm>

#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

void follow_ruler_scrub(Editor& app, bool scrubbing) {
  Transport& t = app.transport;
  TimelineTabState& tab = app.timeline_tab;
  AudioOutputPort* out = app.audio_output.get();
  if (scrubbing) {
    if (!tab.scrub_active) {
      tab.scrub_last_playhead = t.edit.playhead;
      tab.scrub_velocity = 0.0;
      tab.scrub_active = true;
    }
    const bool running = t.edit.transport == ShuttleState::Playing ||
                         (t.edit.transport == ShuttleState::Shuttling && t.shuttle_speed != 0);
    bool stored = false;
    // The state is stored only once per scrub; storing again after the stop would lose the one to
    // restore. A shuttle at speed 0 does not count as running.
    if (!t.resume_after_scrub && running) {
      t.resume_after_scrub = ResumeAfterScrub{t.edit.transport, t.shuttle_speed};
      t.edit.transport = ShuttleState::Stopped;
      stored = true;
    }
    if (out != nullptr && !audio_output_is_scrubbing(*out)) audio_output_scrub(*out, true);
    if (stored && out != nullptr) audio_follow(app);
    t.scrubbing = true;
    return;
  }
  tab.scrub_active = false;
  // Taking the value out as it is read makes later calls with scrubbing false restore nothing a
  // second time.
  const std::optional<ResumeAfterScrub> resume = std::exchange(t.resume_after_scrub, std::nullopt);
  if (resume) {
    t.edit.transport = resume->state;
    t.shuttle_speed = resume->speed;
    t.clock = t.now();
  }
  // Scrub mode must end before the output follows the transport again. Either branch follows once,
  // after the transport state has been restored.
  if (out != nullptr && audio_output_is_scrubbing(*out)) {
    audio_output_scrub(*out, false);
    audio_follow(app);
  } else if (resume && out != nullptr) {
    audio_follow(app);
  }
}

void update_scrub_speed(Editor& app, double dt) {
  TimelineTabState& tab = app.timeline_tab;
  if (!tab.scrub_active) return;
  // Keeps a zero or tiny frame step from blowing up the division below.
  dt = std::max(dt, 0.001);
  const double delta = (app.edit.playhead - tab.scrub_last_playhead).as_secs_f64();
  tab.scrub_last_playhead = app.edit.playhead;
  // Moves 30% of the way to the measured speed each call: from 0, a playhead moving 0.1 s per 0.02
  // s frame measures 5, giving 1.5 and then 2.55.
  tab.scrub_velocity += 0.3 * (delta / dt - tab.scrub_velocity);
  app.transport.scrub_velocity = static_cast<float>(tab.scrub_velocity);
  if (app.audio_output && audio_output_is_scrubbing(*app.audio_output)) {
    audio_output_scrub_target(*app.audio_output, seconds_to_sample_48k(app.edit.playhead.as_secs_f64()),
                              tab.scrub_velocity);
  }
}

}  // namespace quarn::ui
