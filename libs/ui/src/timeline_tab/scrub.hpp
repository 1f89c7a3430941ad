#pragma once
// Playback and the audio output kept in step while the ruler is scrubbed.

namespace quarn::ui {

struct Editor;

// Pauses playback during a ruler scrub and restores it afterwards; `scrubbing`: the
// widget is dragged and its drag is the ruler scrub.
void follow_ruler_scrub(Editor& app, bool scrubbing);
// The smoothed scrub speed handed to the output; `dt` the frame time step.
void update_scrub_speed(Editor& app, double dt);

}  // namespace quarn::ui
