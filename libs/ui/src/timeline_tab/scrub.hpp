#pragma once
// Playback and the audio output kept in step while the ruler is scrubbed.

namespace quarn::ui {

class App;

// Pauses playback during a ruler scrub and restores it afterwards; `scrubbing`: the
// widget is dragged and its drag is the ruler scrub.
void follow_ruler_scrub(App& app, bool scrubbing);
// The smoothed scrub speed handed to the output; `dt` the frame time step.
void update_scrub_speed(App& app, double dt);

}  // namespace quarn::ui
