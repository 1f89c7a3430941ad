#pragma once
// How much of a clip the zoom lets the timeline show: below these widths on screen a
// part cannot be told apart from its neighbours, so it is not drawn.

namespace quarn::ui::timeline_detail {

// Clips narrower than this are drawn as one plain run with their narrow neighbours:
// no outline, trim zone, label or contents, only their hit records.
inline constexpr float kMergeBelow = 3.0f;
// A narrow clip joins the run before it when it starts within this of the run's end.
inline constexpr float kRunGap = 1.0f;
// A label is drawn when it has room for a few characters within its clip.
inline constexpr float kLabelRoom = 16.0f;
// Waveforms and filmstrips need this much of the clip's body.
inline constexpr float kContentsWidth = 6.0f;

}  // namespace quarn::ui::timeline_detail
