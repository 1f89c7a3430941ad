#pragma once
// One property value written into every selected clip of a sequence at the playhead
// t: for each track in order and each id, the first clip of the track with that id,
// addressed at its local time t − start clamped into [0, duration]. Members that
// write through the track setters leave locked tracks and audio tracks alone; speed,
// gain and the keyframe members change the clip itself. Refused values change nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "quarn/core/document/project.hpp"

namespace quarn::core {

enum class KeyframeProperty : std::uint8_t { Gain = 0, Crop = 1, Transform = 2 };

void apply_crop_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t, Rect rect);
void apply_scale_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                   std::array<float, 2> scale);
void apply_position_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                      std::array<float, 2> position);
void apply_rotation_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                      float rotation);
// Limited to [0, 1].
void apply_opacity_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                     float opacity);
void nudge_selected_clips_position(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                   std::array<float, 2> offset);
void apply_position_and_scale_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                                std::array<float, 2> position, std::array<float, 2> scale);
void reset_scale_of_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t);
void reset_position_of_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t);
void apply_speed_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, float speed);
// Audio tracks only. `scale`: every gain value times `value`; else the constant
// `value`. A value (or product) that is not finite is refused.
void apply_gain_to_selected_audio_clips(Project& p, std::size_t seq, std::span<const std::string> ids, bool scale,
                                        float value);
// A keyframed property becomes the constant of its value at the local time.
void flatten_selected_clips_keyframes(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                      KeyframeProperty property);
// Gain on audio tracks, crop and transform on video tracks. Removing the last
// keyframe leaves the constant of its value.
void toggle_keyframe_on_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                       KeyframeProperty property, bool add);
void start_keyframing_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                     KeyframeProperty property);

}  // namespace quarn::core
